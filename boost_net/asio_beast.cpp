// The one translation unit that compiles Boost.Asio's and Boost.Beast's
// implementation (see CMakeLists.txt beside this file).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
