#include "error_texts.hpp"

#include <fmt/format.h>

namespace quilldesk::twssim {

std::string error_text(int code, long long id) {
  switch (code) {
    case 100:
      return "Max rate of messages per second has been exceeded:max=50 rec=51 (1)";
    case 103:
      return "Duplicate order id";
    case 110:
      return "The price does not conform to the minimum price variation for this contract.";
    case 320:
      return "";  // the caller supplies the whole text
    case 161:
      return "Cancel attempted when order is not in a cancellable state.";
    case 200:
      return "No security definition has been found for the request";
    case 201:
      return "Order rejected - reason:";
    case 202:
      return "Order Canceled - reason:";
    case 300:
      return fmt::format("Can't find EId with tickerId:{}", id);
    case 321:
      return "Error validating request.-'bN' : cause - ";
    case 322:
      return "Error processing request.-'bX' : cause - ";
    case 326:
      return "Unable to connect as the client id is already in use. Retry with a unique client id.";
    case 354:
      return "Requested market data is not subscribed. Delayed market data is available.";
    case 434:
      return "The order size cannot be zero.";
    case 435:
      return "You must specify an account.";
    case 1100:
      return "Connectivity between IB and Trader Workstation has been lost.";
    case 1101:
      return "Connectivity between IB and TWS has been restored- data lost.";
    case 1102:
      return "Connectivity between IB and TWS has been restored- data maintained.";
    case 1300:
      return "TWS socket port has been reset and this connection is being dropped. Please "
             "reconnect on the new port - 7497";
    case 2103:
      return "Market data farm connection is broken:usfarm";
    case 2104:
      return "Market data farm connection is OK:usfarm";
    case 2106:
      return "HMDS data farm connection is OK:ushmds";
    case 2158:
      return "Sec-def data farm connection is OK:secdefnj";
    case 10089:
      return "Requested market data requires additional subscription for API. See link in 'Market "
             "Data Connections dialog' for more details.";
    case 10147:
      return fmt::format("OrderId {} that needs to be cancelled is not found.", id);
    case 10148:
      return fmt::format("OrderId {} that needs to be cancelled cannot be cancelled", id);
    case 10167:
      return "Requested market data is not subscribed. Displaying delayed market data.";
    case 10168:
      return "Requested market data is not subscribed. Delayed market data is not enabled.";
    case 10197:
      return "No market data during competing session";
    default:
      return fmt::format("Simulated error {}", code);
  }
}

}  // namespace quilldesk::twssim
