// Where the repository is, and what opens it. Lies outside the catalogue, so that losing that loses nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace keldane {

/// The folder in which the daemon keeps what is its own: configuration, key, cache, the local repository, and
/// restores under way. Made readable to its owner alone.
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
  /// What was in use before another repository was set up, and damaged parts of the local one.
  std::string setAside() const { return path + "/set-aside"; }
};

/// What is known of the repository. A location can hold a password (`rest:https://user:password@host/`), so
/// it leaves the daemon only through `publicLocation`.
struct RepositoryConfig {
  std::string location;      ///< as the storage program takes it; empty: not set up
  std::string repositoryId;  ///< whole; empty until it was made or opened
  std::uint32_t computerNumber = 0;
  std::string hostName;  ///< kept, so that a renamed computer still knows its snapshots
  /// Another computer whose backups were recovered and not taken over: its number, and the highest number of
  /// them. They are restored from and never forgotten by this one.
  std::uint32_t formerComputer = 0, formerHighest = 0;
  std::string fileSystemUuid;  ///< of the external disk that it lies on; empty for any other place
  /// Extended options of the storage program, e.g. sftp.command. They stand on its command line: never a
  /// secret.
  std::map<std::string, std::string> options;

  /// The location without user names and passwords.
  std::string publicLocation() const;
  /// The folder, when the location is one of this machine; absent for any service.
  std::optional<std::string> localFolder() const;
};

/// 32 random bytes as base32. Throws std::runtime_error when the system gives none.
std::string newKeyText();

/// Whether a text can be a key or a passphrase: one line, with no blank at either end, which the storage
/// program would strip.
bool isKeyText(const std::string& text);

/// Reads and writes the configuration, the key and the environment in a data folder. Every file has mode 0600
/// and is replaced whole. Throws std::runtime_error with a sentence when a file cannot be used. Any thread.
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
  /// Takes a passphrase, too, as a repository can have one as its second key. Refuses line ends, and blanks
  /// at either end, which the storage program would strip.
  void setKey(const std::string& text) const;
  /// 32 random bytes as base32, on disk before it answers.
  std::string makeKey() const;

  std::map<std::string, std::string> environment() const;
  /// Replaces all of it. A name outside the storage program's own (AWS_, B2_, AZURE_, GOOGLE_, OS_, ST_,
  /// RCLONE_, RESTIC_REST_, RESTIC_CACERT, SSH_AUTH_SOCK, HTTPS_PROXY, HTTP_PROXY, NO_PROXY, ALL_PROXY) is
  /// refused.
  void setEnvironment(const std::map<std::string, std::string>& environment) const;

 private:
  const DataFolder folder_;
};

}  // namespace keldane
