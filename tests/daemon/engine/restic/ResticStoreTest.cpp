#include <signal.h>
#include <sys/mount.h>

#include <future>

#include "daemon/engine/restic/ResticEngine.h"
#include "tests/daemon/engine/EngineFixture.h"

namespace keldane::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ResticStoreTest = EngineFixture;

TEST_F(ResticStoreTest, StoresFilesAndTellsEachOfThem) {
  initialize();
  const std::string first = write("a", "one");
  const std::string second = write("folder/b", "two");
  const StoreAnswer answer = store({home()}, {"full", "batch"});
  ASSERT_TRUE(answer) << answer;
  EXPECT_GE(answer.snapshot.size(), 8U);
  EXPECT_FALSE(answer.someUnreadable);
  EXPECT_GT(answer.bytesAdded, 0U);
  EXPECT_THAT(told_.took, UnorderedElementsAre(first, second));
  EXPECT_THAT(told_.unchanged, IsEmpty());
  EXPECT_THAT(leftInWork(), IsEmpty());

  std::vector<Snapshot> snapshots;
  ASSERT_TRUE(engine_.snapshots(false, snapshots, job_));
  ASSERT_EQ(snapshots.size(), 1U);
  EXPECT_TRUE(snapshots[0].id.starts_with(answer.snapshot));
  EXPECT_EQ(snapshots[0].host, "testhost");
  EXPECT_THAT(snapshots[0].tags, UnorderedElementsAre("computer:7", "full", "batch"));

  write("a", "changed");
  const StoreAnswer again = store({home()}, {}, snapshots[0].id);
  EXPECT_TRUE(again) << again;
  EXPECT_THAT(told_.took, UnorderedElementsAre(first, second));
  EXPECT_THAT(told_.unchanged, ElementsAre(second));
  EXPECT_EQ(fetch(again.snapshot, first), "changed");
  EXPECT_EQ(fetch(answer.snapshot, first), "one");
}

TEST_F(ResticStoreTest, StoresNamesThatMeanSomethingToOthers) {
  initialize();
  std::vector<std::string> names = {"*?[\\",   "[a]",   " blank ", "new\nline", "-leading",
                                    "--tag=x", "{a,b}", "$(x)",    "\xFF\xC3",  "ü"};
  std::vector<std::string> targets;
  for (const std::string& name : names) {
    targets.push_back(write(name, "content of " + name));
  }
  const StoreAnswer answer = store(targets);
  ASSERT_TRUE(answer) << answer;
  EXPECT_EQ(told_.took.size(), names.size());
  EXPECT_THAT(told_.took, Contains(home() + "/*?[\\"));
  EXPECT_THAT(told_.took, Contains(home() + "/new\nline"));
  EXPECT_THAT(told_.took, Contains(home() + "/\uFFFD\uFFFD"));
  for (const std::string& name : {names[0], names[3], names[8]}) {
    EXPECT_EQ(fetch(answer.snapshot, home() + "/" + name), "content of " + name);
  }
  std::vector<std::string> problems;
  ASSERT_TRUE(engine_.restore(answer.snapshot, targets, folder_ / "out", problems, job_));
  EXPECT_THAT(problems, IsEmpty());
  for (const std::string& target : targets) {
    EXPECT_EQ(readWhole((folder_ / "out") + target), readWhole(target)) << target;
  }
}

TEST_F(ResticStoreTest, TellsFilesThatCannotBeReadOrAreGone) {
  ResticEngine modest(files(), modestRestic());
  initialize();
  const std::string good = write("good", "x");
  const std::string secret = write("secret", "x");
  ::chmod(secret.c_str(), 0);
  const StoreAnswer answer = store(modest, {good, secret, home() + "/gone"});
  EXPECT_TRUE(answer) << answer;
  EXPECT_TRUE(answer.someUnreadable);
  EXPECT_FALSE(answer.snapshot.empty());
  EXPECT_THAT(told_.took, ElementsAre(good));
  EXPECT_THAT(told_.unreadable, UnorderedElementsAre(secret, home() + "/gone"));
  EXPECT_THAT(told_.reasons, UnorderedElementsAre("Permission denied", "It is gone."));

  const StoreAnswer nothing = store(modest, {home() + "/gone"});
  EXPECT_TRUE(nothing) << nothing;
  EXPECT_TRUE(nothing.someUnreadable);
  EXPECT_EQ(nothing.snapshot, "");
  EXPECT_THAT(told_.unreadable, ElementsAre(home() + "/gone"));
}

TEST_F(ResticStoreTest, RefusesRelativeTargets) {
  initialize();
  EXPECT_EQ(store({"etc/passwd"}).health, Health::failed);
  EXPECT_THAT(leftInWork(), IsEmpty());
}

TEST_F(ResticStoreTest, TellsAFullDiskAndGoesOnWhenThereIsRoomAgain) {
  std::filesystem::create_directory(repository());
  if (::mount("keldane-test", repository().c_str(), "tmpfs", 0, "size=8m") != 0) {
    GTEST_SKIP() << "no file system can be mounted here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{repository()};
  initialize();
  const std::string small = write("small", "x");
  const std::string large = write("large", noise(20'000'000));
  const StoreAnswer full = store({large});
  EXPECT_EQ(full.health, Health::full) << full;
  EXPECT_THAT(full.detail, HasSubstr("No room"));
  EXPECT_EQ(full.snapshot, "");
  ASSERT_EQ(::mount("keldane-test", repository().c_str(), "tmpfs", MS_REMOUNT, "size=100m"), 0);
  EXPECT_TRUE(store({small}));
}

TEST_F(ResticStoreTest, TellsAtOnceThatTheRepositoryRefusesAccess) {
  initialize();
  ResticEngine modest(files(), modestRestic());
  ::chmod((repository() + "/locks").c_str(), 0500);
  const auto begin = std::chrono::steady_clock::now();
  const StoreAnswer answer = store(modest, {home()});
  ::chmod((repository() + "/locks").c_str(), 0700);
  EXPECT_EQ(answer.health, Health::denied) << answer;
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  EXPECT_TRUE(store(modest, {home()}));
}

TEST_F(ResticStoreTest, EndsSoonWhenItIsCancelled) {
  initialize();
  for (int i = 0; i < 4000; ++i) {  // enough to keep the child busy after its first report
    write("file" + std::to_string(i), std::to_string(i));
  }
  StoreRequest request{{home()}, {}, {}};
  StoreObserver observer;
  observer.took = [&](const std::string&, bool) { job_.cancelled = true; };
  const StoreAnswer answer = engine_.store(request, observer, job_);
  EXPECT_EQ(answer.health, Health::cancelled) << answer;
  EXPECT_EQ(answer.snapshot, "");
  EXPECT_THAT(leftInWork(), IsEmpty());
  job_.cancelled = false;
  EXPECT_TRUE(engine_.prune(job_)) << "an interrupted child leaves no lock";
}

TEST_F(ResticStoreTest, HoldsOutAgainstAKilledChildAndItsLock) {
  initialize();
  write("file", "x");
  ASSERT_TRUE(store({home()}));
  // Progress is told for the first time after a quarter of a second.
  write("large", noise(60'000'000));
  const std::string pid = folder_ / "pid";
  // The child stops itself for good while it holds its lock, as if its computer were switched off.
  ResticEngine dying(files(), script("case \" $* \" in *\" backup \"*) echo $$ > " + pid +
                                     ";; esac\nexec restic --limit-upload 20000 \"$@\""));
  StoreRequest request{{home()}, {}, {}};
  StoreObserver observer;
  observer.progress = [&](std::uint64_t, std::uint64_t, const std::string&) {
    ::kill(static_cast<pid_t>(std::stoi(readWhole(pid))), SIGKILL);
  };
  const StoreAnswer answer = dying.store(request, observer, job_);
  EXPECT_EQ(answer.health, Health::failed) << answer;
  EXPECT_THAT(answer.detail, HasSubstr("signal 9"));
  answer_ = engine_.prune(job_);
  EXPECT_EQ(answer_.health, Health::locked) << answer_;
  EXPECT_TRUE(engine_.unlock(job_));
  EXPECT_TRUE(engine_.prune(job_));
}

TEST_F(ResticStoreTest, ShowsNoSecretToOtherProcessesOrPeople) {
  initialize();
  write("file", "x");
  files().setEnvironment({{"AWS_SECRET_ACCESS_KEY", "topsecretvalue"}});
  const std::string seen = folder_ / "seen";
  ResticEngine watched(files(), script("tr '\\0' ' ' < /proc/$$/cmdline >> " + seen + "\nstat -c '%a %n' " +
                                       data().work() + "/* >> " + seen + "\nexec restic \"$@\""));
  ASSERT_TRUE(store(watched, {home()}));
  const std::string text = readWhole(seen);
  EXPECT_THAT(text, HasSubstr("backup"));
  EXPECT_THAT(text, HasSubstr("600 " + data().work() + "/scratch."));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("topsecretvalue")));
  EXPECT_THAT(text, ::testing::Not(HasSubstr(files().key())));
  for (const std::string& name : {data().key(), data().environment(), data().configuration()}) {
    EXPECT_EQ(std::filesystem::status(name).permissions(), std::filesystem::perms(0600)) << name;
  }
  EXPECT_EQ(std::filesystem::status(data().path).permissions(), std::filesystem::perms(0700));

  configure([](RepositoryConfig& configuration) {
    configuration.location = "rest:http://user:topsecretword@127.0.0.1:1/";
  });
  ResticEngine chatty(
      files(), script("case $1 in version) exec restic version;; esac\necho \"Fatal: at topsecretword: "
                      "topsecretvalue $(cat " +
                      data().key() + ")\" >&2\nexit 1"));
  answer_ = chatty.probe(job_);
  EXPECT_EQ(answer_.health, Health::failed);
  EXPECT_THAT(answer_.detail, HasSubstr("at …: … …"));
}

}  // namespace
}  // namespace keldane::testing
