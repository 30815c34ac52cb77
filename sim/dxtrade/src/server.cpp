/*
 * Puts the simulation on a TCP socket and owns the event loop that drives it. listen() binds, arms
 * the first accept and starts the market clock, but handlers wait until run() or
 * start_background() runs the loop. Every way of stopping ends in Impl::do_stop(), which lets the
 * loop run a little longer for the close frames. The destructor then tears down in a fixed order,
 * because pending handlers still point into the simulation.
 */
#include "server.hpp"

#include <atomic>
#include <csignal>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "connections.hpp"
#include "simulation.hpp"

namespace quilldesk::sim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Time the streams get to write their close frames before the loop stops.
constexpr std::chrono::milliseconds kStopGrace{150};

class AsioScheduler : public Scheduler {
 public:
  explicit AsioScheduler(asio::io_context& io) : io_(io) {}

  void after(std::int64_t ms, std::function<void()> fn) override {
    // The handler holds the timer's last shared_ptr, so the timer lives until it fires or the loop
    // is destroyed. A negative delay counts as 0.
    auto timer = std::make_shared<asio::steady_timer>(
        io_, std::chrono::milliseconds(std::max<std::int64_t>(0, ms)));
    timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code& ec) {
      if (!ec) fn();
    });
  }

 private:
  asio::io_context& io_;
};

}  // namespace

struct SimServer::Impl {
  explicit Impl(SimOptions opts)
      : io(std::make_unique<asio::io_context>(1)),
        scheduler(*io),
        sim(std::move(opts), scheduler, [this] { do_stop(); }) {}

  // One accept is pending at a time; its handler hands the socket over and arms the next.
  void accept() {
    acceptor->async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
      if (ec) return;  // closed by do_stop, or a transient failure at shutdown
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      start_http_connection(std::move(socket), sim);
      accept();
    });
  }

  // Reached from request_stop(), a signal or the simulation's shutdown callback. The flag makes
  // repeated calls harmless, so one grace timer is started. acceptor is null when listen() was not
  // called or failed.
  void do_stop() {
    if (stopping) return;
    stopping = true;
    boost::system::error_code ignored;
    if (acceptor) acceptor->close(ignored);
    if (signals) signals->cancel(ignored);
    sim.stop();
    auto timer = std::make_shared<asio::steady_timer>(*io, kStopGrace);
    timer->async_wait([this, timer](const boost::system::error_code&) { io->stop(); });
  }

  // The loop, then everything whose destruction touches the simulator.
  std::unique_ptr<asio::io_context> io;
  // Built after io, whose context it refers to, and before sim, which takes it by reference.
  AsioScheduler scheduler;
  Simulation sim;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::signal_set> signals;
  bool stopping = false;
  std::thread thread;
};

SimServer::SimServer(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SimServer::~SimServer() {
  request_stop();
  // A joinable thread is waited for until do_stop() has ended the loop. Otherwise no background
  // thread exists and the loop is stopped directly, without the grace time.
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  } else {
    impl_->io->stop();
  }
  // Destroy the pending handlers (and with them the connections, which
  // report to the simulator) while the simulator is still alive.
  impl_->signals.reset();
  impl_->acceptor.reset();
  impl_->io.reset();
}

std::expected<std::uint16_t, std::string> SimServer::listen() {
  Impl& impl = *impl_;
  try {
    impl.acceptor = std::make_unique<tcp::acceptor>(*impl.io);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl.sim.options().port);
    impl.acceptor->open(endpoint.protocol());
    // Must come before bind() to have an effect; it lets a restarted server reuse a port whose old
    // connections linger.
    impl.acceptor->set_option(asio::socket_base::reuse_address(true));
    impl.acceptor->bind(endpoint);
    impl.acceptor->listen();
  } catch (const boost::system::system_error& e) {
    impl.acceptor.reset();
    return std::unexpected(std::string("cannot listen on 127.0.0.1:") +
                           std::to_string(impl.sim.options().port) + ": " + e.code().message());
  }
  if (impl.sim.options().handle_signals) {
    impl.signals = std::make_unique<asio::signal_set>(*impl.io, SIGINT, SIGTERM);
    impl.signals->async_wait([&impl](const boost::system::error_code& ec, int) {
      if (!ec) impl.do_stop();
    });
  }
  impl.accept();
  impl.sim.start();
  // Asks the socket, because with options.port 0 the system chose the number.
  return impl.acceptor->local_endpoint().port();
}

// The accept armed by listen() is the work that keeps run() from returning at once, so listen()
// comes first.
void SimServer::run() { impl_->io->run(); }

void SimServer::start_background() {
  impl_->thread = std::thread([this] { impl_->io->run(); });
}

void SimServer::request_stop() {
  Impl* impl = impl_.get();
  if (!impl->io) return;
  asio::post(*impl->io, [impl] { impl->do_stop(); });
}

}  // namespace quilldesk::sim
