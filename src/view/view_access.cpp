#include "view/view_access.h"

#include <cctype>

namespace korva {

namespace {

constexpr int HTTP_OK = 200;
constexpr int HTTP_FORBIDDEN = 403;

bool isJson(std::string_view contentType) {
  constexpr std::string_view JSON = "application/json";
  if (contentType.size() < JSON.size()) return false;
  for (size_t i = 0; i < JSON.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(contentType[i])) != JSON[i]) return false;
  return contentType.size() == JSON.size() || contentType[JSON.size()] == ';';
}

bool isIpv6(const std::string& host) {
  return host.find(':') != std::string::npos;
}

bool isWildcard(const std::string& host) {
  return host == "0.0.0.0" || host == "::";
}

// A numeric address, as a Host header gives it: no name a DNS answer could
// point elsewhere.
bool isAddressLiteral(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    return !host.empty() &&
           host.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

// The Host header names the bound address; bound to every address, any
// numeric address of the machine will do, with the bound port.
bool namesBoundAddress(const std::string& hostHeader, const ViewAddress& bound) {
  if (hostHeader == hostHeaderFor(bound)) return true;
  if (!isWildcard(bound.host)) return false;
  const std::string portSuffix = ":" + std::to_string(bound.port);
  if (!hostHeader.ends_with(portSuffix)) return false;
  return isAddressLiteral(
      std::string_view(hostHeader).substr(0, hostHeader.size() - portSuffix.size()));
}

}  // namespace

// Compares every byte whatever the first difference, so the time taken
// tells nothing about the token.
bool sameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < token.size(); ++i) difference |= given[i] ^ token[i];
  return difference == 0;
}

std::string hostHeaderFor(const ViewAddress& address) {
  const std::string host = isIpv6(address.host) ? "[" + address.host + "]" : address.host;
  return host + ":" + std::to_string(address.port);
}

std::string viewUrl(const ViewAddress& address, const std::string& token) {
  return "http://" + hostHeaderFor(address) + "/?t=" + token;
}

int accessStatus(const ViewRequest& request, const ViewAddress& bound, const std::string& token) {
  const bool tokenGiven =
      sameToken(request.tokenParam, token) || sameToken(request.tokenHeader, token);
  if (!tokenGiven || !namesBoundAddress(request.host, bound)) return HTTP_FORBIDDEN;
  if (request.method == "POST") return isJson(request.contentType) ? HTTP_OK : HTTP_FORBIDDEN;
  return request.method == "GET" ? HTTP_OK : HTTP_FORBIDDEN;
}

}  // namespace korva
