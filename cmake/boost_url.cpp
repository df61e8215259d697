// Boost.URL's compiled part, built with the program's own flags: for mingw, which has no libboost_url,
// and for the release build, which links it statically (cmake/StaticDeps.cmake).
#include <boost/url/src.hpp>
