// Beast connections of the simulator (internal to server.cpp and the two
// connection files): an HTTP connection per accepted socket, which hands the
// socket to a WebSocket connection when the simulator accepts an upgrade.
//
// Thread-safety: everything runs on the server's single loop thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "simulation.hpp"

namespace quilldesk::sim {

void start_http_connection(boost::asio::ip::tcp::socket socket, Simulation& sim);

void start_ws_connection(boost::beast::tcp_stream stream,
                         boost::beast::http::request<boost::beast::http::string_body> upgrade,
                         Simulation& sim, StreamAcceptance acceptance);

}  // namespace quilldesk::sim
