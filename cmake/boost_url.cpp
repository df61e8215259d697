// Boost.URL's compiled part for builds that have no libboost_url for their target (mingw).
#include <boost/url/src.hpp>
