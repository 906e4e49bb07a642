// Servers for one test, which keep repositories as real ones do.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "daemon/engine/RepositoryConfig.h"
#include "platform/files/Descriptor.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/Wait.h"

namespace keldane::testing {

/// A server program on a port of the loopback interface. It can be stopped as by a power cut, and started
/// again.
class Server {
 public:
  virtual ~Server() { stop(); }
  /// The reason why it cannot run on this machine; empty when it can.
  virtual std::string missing() const = 0;
  /// Sets the location of the repository, and what the storage program needs to reach it.
  virtual void configure(RepositoryConfig& configuration,
                         std::map<std::string, std::string>& environment) const = 0;
  /// The folder that holds the repository's files in the usual layout; empty when the server has its own
  /// format.
  virtual std::string plainFolder() const { return folder_ / "served"; }

  bool start() {
    const std::vector<std::string> arguments = command();
    process_ = ::fork();
    if (process_ == 0) {
      run(arguments, folder_ / "log");
    }
    return eventually([this] { return answers(); });
  }
  void stop() {
    if (process_ > 0) {
      killWithChildren(process_);
      ::waitpid(process_, nullptr, 0);
      process_ = -1;
    }
  }

 protected:
  Server() : port_(freePort()) { std::filesystem::create_directory(folder_ / "served"); }
  virtual std::vector<std::string> command() = 0;

  static bool isInstalled(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null").c_str()) == 0;
  }

  TemporaryFolder folder_;
  const int port_;

 private:
  [[noreturn]] static void run(const std::vector<std::string>& arguments, const std::string& log) {
    ::setsid();
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(output, 1);
    ::dup2(output, 2);
    std::vector<char*> pointers;
    for (const std::string& argument : arguments) {
      pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  static void killWithChildren(pid_t process) {
    ::kill(process, SIGSTOP);  // so that it starts no more processes
    std::ifstream children("/proc/" + std::to_string(process) + "/task/" + std::to_string(process) +
                           "/children");
    for (pid_t child = 0; children >> child;) {
      killWithChildren(child);
    }
    ::kill(process, SIGKILL);
  }
  static sockaddr_in address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }
  static int freePort() {
    const Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in where = address(0);
    socklen_t length = sizeof(where);
    ::bind(socket.get(), reinterpret_cast<sockaddr*>(&where), length);
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&where), &length);
    return ntohs(where.sin_port);
  }
  bool answers() const {
    const Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in where = address(port_);
    return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0;
  }

  pid_t process_ = -1;
};

class RestServer final : public Server {
 public:
  std::string missing() const override { return isInstalled("rclone") ? "" : "rclone is not installed"; }
  void configure(RepositoryConfig& configuration,
                 std::map<std::string, std::string>& /*environment*/) const override {
    configuration.location = "rest:http://keeper:secretword@127.0.0.1:" + std::to_string(port_) + "/";
  }

 private:
  std::vector<std::string> command() override {
    return {"rclone",
            "serve",
            "restic",
            "--config",
            "/dev/null",
            "--addr",
            "127.0.0.1:" + std::to_string(port_),
            "--user",
            "keeper",
            "--pass",
            "secretword",
            folder_ / "served"};
  }
};

class SftpServer final : public Server {
 public:
  std::string missing() const override {
    if (!isInstalled(kProgram)) {
      return "sshd is not installed";
    }
    ::mkdir("/run/sshd", 0755);
    return std::filesystem::exists("/run/sshd") ? "" : "/run/sshd is missing";
  }
  void configure(RepositoryConfig& configuration,
                 std::map<std::string, std::string>& /*environment*/) const override {
    configuration.location = "sftp:127.0.0.1:" + (folder_ / "served");
    configuration.options["sftp.command"] =
        "ssh -F /dev/null -p " + std::to_string(port_) + " -i " + (folder_ / "user") +
        " -o StrictHostKeyChecking=no -o BatchMode=yes -o LogLevel=ERROR " +
        "-o UserKnownHostsFile=/dev/null 127.0.0.1 -s sftp";
  }

 private:
  static constexpr char kProgram[] = "/usr/sbin/sshd";

  std::vector<std::string> command() override {
    if (!std::filesystem::exists(folder_ / "user")) {
      for (const char* name : {"host", "user"}) {
        const std::string make = "ssh-keygen -q -t ed25519 -N '' -f " + (folder_ / name);
        EXPECT_EQ(std::system(make.c_str()), 0);
      }
      folder_.write("configuration", "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
                                         (folder_ / "host") + "\nAuthorizedKeysFile " +
                                         (folder_ / "user.pub") +
                                         "\nPidFile none\nUsePAM no\nStrictModes no\nPermitRootLogin yes\n"
                                         "Subsystem sftp internal-sftp\n");
    }
    return {kProgram, "-D", "-e", "-f", folder_ / "configuration"};
  }
};

/// Needs a server that scripts/test-servers installs and names in KELDANE_S3_SERVER.
class S3Server final : public Server {
 public:
  std::string missing() const override {
    return std::getenv("KELDANE_S3_SERVER") != nullptr ? "" : "scripts/test-servers runs this one";
  }
  void configure(RepositoryConfig& configuration,
                 std::map<std::string, std::string>& environment) const override {
    configuration.location = "s3:https://127.0.0.1:" + std::to_string(port_) + "/keldane-test";
    environment = {{"AWS_ACCESS_KEY_ID", "S3RVER"},
                   {"AWS_SECRET_ACCESS_KEY", "S3RVER"},
                   {"RESTIC_CACERT", folder_ / "certificate"}};
  }
  std::string plainFolder() const override { return {}; }

 private:
  std::vector<std::string> command() override {
    if (!std::filesystem::exists(folder_ / "certificate")) {
      const std::string make =
          "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
          "subjectAltName=IP:127.0.0.1 -keyout " +
          (folder_ / "private") + " -out " + (folder_ / "certificate") + " 2>/dev/null";
      EXPECT_EQ(std::system(make.c_str()), 0);
    }
    return {std::getenv("KELDANE_S3_SERVER"),
            "-d",
            folder_ / "served",
            "-a",
            "127.0.0.1",
            "-p",
            std::to_string(port_),
            "--key",
            folder_ / "private",
            "--cert",
            folder_ / "certificate",
            "--configure-bucket",
            "keldane-test"};
  }
};

}  // namespace keldane::testing
