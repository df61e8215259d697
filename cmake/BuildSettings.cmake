# The two build settings that pin the companion to one wallet service and one chain.
#
# KORVAVESK_WALLET_ORIGIN: the wallet service's https origin (scheme, lower-case host, optional port;
#   no path and no trailing slash). Every wallet endpoint URL derives from it.
# KORVAVESK_GENESIS_HASH:  the pinned genesis block hash, "0x" followed by 64 lower-case hex digits.
# KORVAVESK_POLL_INTERVAL_MS: the pause between two polls of the wallet service by `run` (default 10 s),
#   built into every executable; KORVAVESK_TEST_POLL_INTERVAL_MS (default 200 ms) is the shorter one of
#   the test build korvavesk-local-quick, so the end-to-end tests of `run` do not wait 10 s per poll, and
#   KORVAVESK_ENDURANCE_POLL_INTERVAL_MS (default 100 ms) that of korvavesk-local-endurance, which the
#   endurance run (scripts/endurance) drives.
# KORVAVESK_LOCAL_PORT:    the loopback port of the reference wallet service; the local build of the
#   companion (korvavesk-local, used by the demo and the idle benchmark) has the origin
#   https://127.0.0.1:<port>. Unless given, each build tree gets a port of its own, derived from its
#   directory, so that two checkouts on one machine do not contend for it. The range 20000-32767 lies
#   below Linux's ephemeral ports (32768-60999), so no outgoing connection is handed the port meanwhile.
#   The test builds korvavesk-local-quick and korvavesk-local-endurance have the same built-in origin
#   but take another from KORVAVESK_TEST_WALLET_ORIGIN at run time: the end-to-end tests start their
#   wallet services on free ports and run side by side.
set(KORVAVESK_WALLET_ORIGIN "https://wallet.korva.example" CACHE STRING "Wallet service origin (https://host[:port])")
set(KORVAVESK_GENESIS_HASH "0x8d1d3b4c5b0f2e7a9c6f04a1d2e3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5" CACHE STRING "Pinned genesis hash (0x + 64 lower-case hex digits)")
# A tree configured while 47443 was everyone's fixed default still holds that value under the former
# help text: it moves to a port of its own too (a port given on purpose carries the current text).
get_property(_port_help CACHE KORVAVESK_LOCAL_PORT PROPERTY HELPSTRING)
if(KORVAVESK_LOCAL_PORT STREQUAL "47443" AND _port_help STREQUAL "Loopback port of the reference wallet service for the local build")
  unset(KORVAVESK_LOCAL_PORT CACHE)
endif()
string(SHA256 _tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_tree_hash}" 0 6 _tree_hash)
math(EXPR _tree_port "20000 + 0x${_tree_hash} % 12768")
set(KORVAVESK_LOCAL_PORT "${_tree_port}" CACHE STRING
    "Loopback port of the reference wallet service for the local build (default: one of the build tree's own)")
set(KORVAVESK_POLL_INTERVAL_MS "10000" CACHE STRING "Pause between two polls of the wallet service by run, in milliseconds")
# A tree configured while 1 s was the test builds' default moves to the current one (a value given on
# purpose carries the current help text).
get_property(_interval_help CACHE KORVAVESK_TEST_POLL_INTERVAL_MS PROPERTY HELPSTRING)
if(KORVAVESK_TEST_POLL_INTERVAL_MS STREQUAL "1000" AND
   _interval_help STREQUAL "The poll interval of korvavesk-local-quick, the build the end-to-end tests drive")
  unset(KORVAVESK_TEST_POLL_INTERVAL_MS CACHE)
endif()
set(KORVAVESK_TEST_POLL_INTERVAL_MS "200" CACHE STRING
    "The poll interval of korvavesk-local-quick, the build the end-to-end tests drive, in milliseconds")
set(KORVAVESK_ENDURANCE_POLL_INTERVAL_MS "100" CACHE STRING "The poll interval of korvavesk-local-endurance, the build the endurance run drives")

set(_origin_pattern "^https://([a-z0-9]([a-z0-9.-]*[a-z0-9])?|\\[[0-9a-f:.]+\\])(:[1-9][0-9]?[0-9]?[0-9]?[0-9]?)?$")
if(NOT KORVAVESK_WALLET_ORIGIN MATCHES "${_origin_pattern}")
  message(FATAL_ERROR "KORVAVESK_WALLET_ORIGIN must be an https origin such as https://wallet.example.org or "
                      "https://127.0.0.1:8443 (lower-case host, optional port, no path, no trailing slash); "
                      "got '${KORVAVESK_WALLET_ORIGIN}'")
endif()
if(NOT KORVAVESK_GENESIS_HASH MATCHES "^0x[0-9a-f]+$")
  message(FATAL_ERROR "KORVAVESK_GENESIS_HASH must be 0x followed by 64 lower-case hex digits; got '${KORVAVESK_GENESIS_HASH}'")
endif()
string(LENGTH "${KORVAVESK_GENESIS_HASH}" _genesis_length)
if(NOT _genesis_length EQUAL 66)
  message(FATAL_ERROR "KORVAVESK_GENESIS_HASH must be 0x followed by 64 lower-case hex digits; got '${KORVAVESK_GENESIS_HASH}'")
endif()
if(NOT KORVAVESK_LOCAL_PORT MATCHES "^[1-9][0-9]*$" OR KORVAVESK_LOCAL_PORT GREATER 65535)
  message(FATAL_ERROR "KORVAVESK_LOCAL_PORT must be a TCP port number; got '${KORVAVESK_LOCAL_PORT}'")
endif()
set(KORVAVESK_LOCAL_ORIGIN "https://127.0.0.1:${KORVAVESK_LOCAL_PORT}")
foreach(_interval KORVAVESK_POLL_INTERVAL_MS KORVAVESK_TEST_POLL_INTERVAL_MS KORVAVESK_ENDURANCE_POLL_INTERVAL_MS)
  if(NOT ${_interval} MATCHES "^[1-9][0-9]*$" OR ${_interval} GREATER 3600000)
    message(FATAL_ERROR "${_interval} must be a whole number of milliseconds from 1 to 3600000; got '${${_interval}}'")
  endif()
endforeach()
