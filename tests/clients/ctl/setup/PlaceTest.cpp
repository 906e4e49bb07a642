#include "clients/ctl/setup/Place.h"

#include <gtest/gtest.h>

#include "clients/ctl/Session.h"
#include "tests/support/TemporaryFolder.h"

namespace keldane {
namespace {

TEST(Place, IsWhatTheOptionsSay) {
  const testing::TemporaryFolder folder;
  PlaceOptions options;
  EXPECT_FALSE(options.isGiven());
  options.location = "sftp:me@host:/a";
  options.environmentFile = folder.write("environment", "NAME=value\n");
  options.options = {"sftp.command=ssh -p 22 a=b", "empty="};
  ASSERT_TRUE(options.isGiven());
  const PropertyList request = PropertyList::dictionary(options.place().request());
  EXPECT_EQ(request["location"].string(), "sftp:me@host:/a");
  EXPECT_EQ(request["environment"]["NAME"].string(), "value");
  EXPECT_EQ(request["options"]["sftp.command"].string(), "ssh -p 22 a=b");
  EXPECT_TRUE(request["options"]["empty"].isString());
}

TEST(Place, IsAnAbsoluteFolder) {
  PlaceOptions options;
  options.location = "some/../folder/";
  EXPECT_EQ(options.place().location, (std::filesystem::current_path() / "folder").string());
  options.location = "local:/a/b";
  EXPECT_EQ(options.place().location, "/a/b");
}

TEST(Place, IsNotGivenWithASecretOnTheCommandLine) {
  PlaceOptions options;
  options.location = "rest:https://me:hidden@host/";
  try {
    options.place();
    FAIL() << "it was taken";
  } catch (const CommandFailure& failure) {
    EXPECT_EQ(failure.status(), kUsage);
    EXPECT_NE(std::string(failure.what()).find("--location-file"), std::string::npos);
    EXPECT_EQ(std::string(failure.what()).find("hidden"), std::string::npos);
  }
}

TEST(Place, MayHoldASecretInAFile) {
  const testing::TemporaryFolder folder;
  PlaceOptions options;
  options.locationFile = folder.write("location", "  rest:https://me:hidden@host/ \nmore\n");
  EXPECT_TRUE(options.isGiven());
  EXPECT_EQ(options.place().location, "rest:https://me:hidden@host/");
  options.locationFile = folder.write("empty", "\n");
  EXPECT_THROW(options.place(), CommandFailure);
}

TEST(Place, RefusesAnOptionWithoutAName) {
  PlaceOptions options;
  options.location = "/a";
  for (const char* wrong : {"nothing", "=value"}) {
    options.options = {wrong};
    EXPECT_THROW(options.place(), CommandFailure);
  }
}

}  // namespace
}  // namespace keldane
