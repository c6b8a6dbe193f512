/*
 * Decides whether a request may reach the view, and builds the addresses and the French pages
 * shown to the user. accessRefusal returns the first check that fails; refusalStatus and
 * refusalPage turn that reason into an HTTP status and a page. hostHeaderFor serves both the Host
 * check and the links, so the two agree on how an address is written. Nothing here keeps state.
 */
#include "view/view_access.h"

#include <cctype>

namespace korva {

namespace {

constexpr int HTTP_OK = 200;
constexpr int HTTP_FORBIDDEN = 403;
constexpr int HTTP_METHOD_NOT_ALLOWED = 405;
constexpr int HTTP_UNSUPPORTED_MEDIA_TYPE = 415;

bool isJson(std::string_view contentType) {
  constexpr std::string_view JSON = "application/json";
  if (contentType.size() < JSON.size()) return false;
  // Media types ignore case. The cast matters because std::tolower is undefined for a negative
  // char.
  for (size_t i = 0; i < JSON.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(contentType[i])) != JSON[i]) return false;
  // What follows the type must be nothing or a parameter: "application/json;charset=utf-8" passes,
  // "application/jsonp" does not.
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
    // The brackets come off first, so what is left may hold only hex digits, colons and dots.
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
  // "localhost" has already failed at its first letter; "10.0.5" gets this far and fails on its
  // two dots.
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
  // An empty token matches nothing, not even an empty given one. Equal sizes also keep given[i]
  // within range in the loop.
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char difference = 0;
  // A bit set by one mismatch stays set through the later ORs, so only identical texts end at 0.
  for (size_t i = 0; i < token.size(); ++i) difference |= given[i] ^ token[i];
  return difference == 0;
}

std::string hostHeaderFor(const ViewAddress& address) {
  // An IPv6 address holds colons of its own; the brackets set the port's colon apart.
  const std::string host = isIpv6(address.host) ? "[" + address.host + "]" : address.host;
  return host + ":" + std::to_string(address.port);
}

std::string viewUrl(const ViewAddress& address, const std::string& token) {
  return "http://" + hostHeaderFor(address) + "/?t=" + token;
}

std::string shownViewUrl(const ViewAddress& bound, const std::string& token,
                         const std::string& machineHost) {
  if (!isWildcard(bound.host)) return viewUrl(bound, token);
  // A wildcard stands for every interface and is nothing a browser can usefully open, so the
  // machine's host replaces it and the port stays.
  return viewUrl(ViewAddress{machineHost, bound.port}, token);
}

bool showsToken(const ViewRequest& request, const std::string& token) {
  // Either place is enough: a right header token passes even beside a wrong ?t=.
  return sameToken(request.tokenParam, token) || sameToken(request.tokenHeader, token);
}

Refusal accessRefusal(const ViewRequest& request, const ViewAddress& bound,
                      const std::string& token) {
  if (!namesBoundAddress(request.host, bound)) return Refusal::WrongHost;
  // NoToken needs both places empty; one wrong token gives WrongToken, so the user reads the
  // message that fits.
  if (request.tokenParam.empty() && request.tokenHeader.empty()) return Refusal::NoToken;
  if (!showsToken(request, token)) return Refusal::WrongToken;
  // The method is looked at only after the token: a PUT without one is answered NoToken, and with
  // the right one WrongMethod.
  if (request.method == "POST")
    return isJson(request.contentType) ? Refusal::None : Refusal::NotJson;
  return request.method == "GET" ? Refusal::None : Refusal::WrongMethod;
}

int refusalStatus(Refusal refusal) {
  switch (refusal) {
    case Refusal::None:
      return HTTP_OK;
    case Refusal::NotJson:
      return HTTP_UNSUPPORTED_MEDIA_TYPE;
    case Refusal::WrongMethod:
      return HTTP_METHOD_NOT_ALLOWED;
    // The host and token refusals share 403. A new Refusal value lands here too unless it gets its
    // own case.
    default:
      return HTTP_FORBIDDEN;
  }
}

// Title and text go in as HTML, without escaping; refusalPage relies on this for its code element.
// A caller with text from outside must escape it first.
std::string messagePage(const std::string& title, const std::string& text) {
  return "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>KORVA : " +
         title + "</title></head>\n<body style=\"font-family:sans-serif;margin:2em\"><h1>" + title +
         "</h1>\n<p>" + text + "</p></body></html>\n";
}

std::string refusalPage(Refusal refusal, const ViewAddress& bound) {
  // The address to open, never the token: the user has it on the terminal.
  const std::string address =
      isWildcard(bound.host)
          ? "http://&lt;adresse numérique de la machine&gt;:" + std::to_string(bound.port) + "/"
          : "http://" + hostHeaderFor(bound) + "/";
  // The page stops at "?t=" and tells the user to add the token, so even a request with a wrong
  // one learns nothing of it.
  const std::string withToken = "<code>" + address + "?t=</code> suivie du jeton";
  switch (refusal) {
    case Refusal::WrongHost:
      return messagePage("adresse refusée",
                         "La vue du bras ne répond qu'à son adresse numérique, jamais à un nom "
                         "(comme localhost). Ouvrez " +
                             withToken + ", comme KORVA l'affiche.");
    case Refusal::NoToken:
      return messagePage("jeton manquant",
                         "Cette adresse ne porte pas le jeton de la vue. Ouvrez " + withToken +
                             ", comme KORVA l'affiche (titre du terminal, fichier de la vue).");
    case Refusal::WrongToken:
      return messagePage("jeton incorrect",
                         "Le jeton de cette adresse n'est pas celui de la vue (KORVA en tire un "
                         "nouveau à chaque lancement). Ouvrez " +
                             withToken + " que KORVA affiche maintenant.");
    case Refusal::WrongMethod:
      return messagePage("requête refusée", "La vue ne prend que GET et POST.");
    case Refusal::NotJson:
      return messagePage("requête refusée", "Un POST doit porter un corps JSON.");
    case Refusal::None:
      break;
  }
  // Reached for Refusal::None, which has no page.
  return "";
}

}  // namespace korva
