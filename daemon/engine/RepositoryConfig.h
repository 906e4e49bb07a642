// The location of the repository and the key that opens it. They are kept outside the catalogue, so that a
// lost catalogue can be made anew.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace keldane {

/// The daemon's data folder, with configuration, key, cache, the local repository and running restores. Only
/// its owner can read it.
struct DataFolder {
  std::string path;
  std::string configuration() const { return path + "/repository.json"; }
  std::string key() const { return path + "/key"; }
  std::string keyChange() const { return path + "/key-change"; }     ///< while the key is being changed
  std::string environment() const { return path + "/environment"; }  ///< NAME=VALUE lines for the engine
  std::string localRepository() const { return path + "/repository"; }
  std::string cache() const { return path + "/cache"; }
  std::string work() const { return path + "/work"; }  ///< temporary files of the engine
  std::string manifests() const { return path + "/manifest"; }
  /// The files of an earlier repository that was replaced, and damaged parts of the local one.
  std::string setAside() const { return path + "/set-aside"; }
};

/// The configuration of the repository. A location can hold a password (`rest:https://user:password@host/`),
/// so it leaves the daemon only through `publicLocation`.
struct RepositoryConfig {
  std::string location;      ///< as the storage program takes it; empty: not set up
  std::string repositoryId;  ///< the whole id; empty until the repository was made or opened
  std::uint32_t computerNumber = 0;
  std::string hostName;  ///< kept, so that a renamed computer still knows its snapshots
  /// The number of another computer whose backups were recovered but not taken over, and the highest number
  /// of those backups. This computer restores from them and never forgets them.
  std::uint32_t formerComputer = 0, formerHighest = 0;
  std::string fileSystemUuid;  ///< of the external disk that it lies on; empty for any other place
  /// Extended options of the storage program, e.g. sftp.command. They appear on its command line, so they
  /// must not be secret.
  std::map<std::string, std::string> options;

  /// The location without user names and passwords.
  std::string publicLocation() const;
  /// The folder, when the location is one of this machine; absent for any service.
  std::optional<std::string> localFolder() const;
};

/// 32 random bytes as base32. Throws std::runtime_error when the system gives none.
std::string newKeyText();

/// Whether a text can be a key or a passphrase: one line without blanks at either end, because the storage
/// program would strip those.
bool isKeyText(const std::string& text);

/// Reads and writes the configuration, the key and the environment in a data folder. Every file has mode 0600
/// and is replaced whole. Throws std::runtime_error with a sentence when a file cannot be used. Used on any
/// thread.
class RepositoryFiles {
 public:
  explicit RepositoryFiles(DataFolder folder);

  const DataFolder& folder() const { return folder_; }
  /// Absent when nothing was ever set up.
  std::optional<RepositoryConfig> configuration() const;
  /// Refuses a relative folder, and a location that begins or ends with a blank.
  void setConfiguration(const RepositoryConfig& configuration) const;

  /// The key's text: base32 without padding, no line end. Empty when there is none.
  std::string key() const;
  /// Sets the key. It may be a passphrase, which a repository can have as its second key. Refuses line ends,
  /// and blanks at either end, which the storage program would strip.
  void setKey(const std::string& text) const;
  /// Makes a key of 32 random bytes as base32. It is on the disk when this returns.
  std::string makeKey() const;

  std::map<std::string, std::string> environment() const;
  /// Replaces the whole environment. A name outside the storage program's own (AWS_, B2_, AZURE_, GOOGLE_,
  /// OS_, ST_, RCLONE_, RESTIC_REST_, RESTIC_CACERT, SSH_AUTH_SOCK, HTTPS_PROXY, HTTP_PROXY, NO_PROXY,
  /// ALL_PROXY) is refused.
  void setEnvironment(const std::map<std::string, std::string>& environment) const;

 private:
  const DataFolder folder_;
};

}  // namespace keldane
