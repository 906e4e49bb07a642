#include "clients/core/place/Location.h"

#include <algorithm>
#include <optional>

namespace keldane {

namespace {

constexpr std::string_view kServerKinds[] = {
    "sftp:", "rest:", "s3:", "swift:", "b2:", "azure:", "gs:", "rclone:"};

/// The part "user:password" of "kind:https://user:password@host/…" and its end; absent when no user is named.
struct UserPart {
  std::string_view text;
  std::size_t end = 0;
};

std::optional<UserPart> userPartOf(std::string_view location) {
  const std::size_t scheme = location.find("://");
  if (scheme == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t begin = scheme + 3;
  const std::size_t end = std::min(location.find_first_of("/?#", begin), location.size());
  const std::size_t at = location.substr(0, end).rfind('@');
  return at == std::string_view::npos || at < begin
             ? std::nullopt
             : std::optional(UserPart{location.substr(begin, at - begin), at});
}

}  // namespace

bool isFolder(std::string_view location) {
  return std::none_of(std::begin(kServerKinds), std::end(kServerKinds),
                      [&](std::string_view kind) { return location.starts_with(kind); });
}

bool holdsSecret(std::string_view location) {
  const std::optional<UserPart> user = userPartOf(location);
  if (user && user->text.find(':') != std::string_view::npos) {
    return true;
  }
  // An rclone remote can be configured in the location itself: "rclone::webdav,user=a,pass=b:path".
  return location.starts_with("rclone:") && (location.find("pass=") != std::string_view::npos ||
                                             location.find("secret") != std::string_view::npos ||
                                             location.find("token=") != std::string_view::npos ||
                                             location.find("key=") != std::string_view::npos);
}

bool lacksPassword(std::string_view location) {
  const std::optional<UserPart> user = userPartOf(location);
  return location.starts_with("rest:") && user && !user->text.empty() &&
         user->text.find(':') == std::string_view::npos;
}

std::string withPassword(const std::string& location, std::string_view password) {
  constexpr std::string_view kPlain = "-._~ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded = ":";
  for (const char c : password) {
    const auto byte = static_cast<unsigned char>(c);
    encoded += kPlain.find(c) != std::string_view::npos
                   ? std::string(1, c)
                   : std::string{'%', kDigits[byte >> 4], kDigits[byte & 15]};
  }
  const std::optional<UserPart> user = userPartOf(location);
  return user ? location.substr(0, user->end) + encoded + location.substr(user->end) : location;
}

}  // namespace keldane
