// Boost.JSON's compiled part for builds that have no libboost_json for their target (mingw).
#include <boost/json/src.hpp>
