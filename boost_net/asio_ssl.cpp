// The one translation unit that compiles Boost.Asio's TLS implementation
// (see CMakeLists.txt beside this file).
#include <boost/asio/ssl/impl/src.hpp>
