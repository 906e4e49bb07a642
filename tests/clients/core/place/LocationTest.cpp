#include "clients/core/place/Location.h"

#include <gtest/gtest.h>

namespace keldane {
namespace {

TEST(Location, IsAFolderUnlessItNamesAKindOfServer) {
  for (const char* folder : {"/a", "a/b", "local:/a", "c:d", "sftp", "./s3:x"}) {
    EXPECT_TRUE(isFolder(folder)) << folder;
  }
  for (const char* server : {"sftp:me@host:/a", "rest:https://host/", "s3:host/bucket", "swift:c:/p",
                             "b2:b:p", "azure:c:/", "gs:b:/", "rclone:remote:path"}) {
    EXPECT_FALSE(isFolder(server)) << server;
  }
}

TEST(Location, TellsASecret) {
  for (const char* secret :
       {"rest:https://user:word@host/", "rest:http://user:@host", "rest:https://u:p@ss@host/a",
        "s3:https://key:secret@host/bucket", "sftp://me:word@host:22//a",
        "rclone::webdav,url=x,user=a,pass=b:path", "rclone::s3,secret_access_key=x:b"}) {
    EXPECT_TRUE(holdsSecret(secret)) << secret;
  }
  for (const char* open :
       {"rest:https://user@host:8000/a", "rest:https://host:8000/a:b@c", "sftp:me@host:/a",
        "s3:https://host:9000/bucket", "/a:b@c", "rclone:remote:path", "rest:https://host/?a:b@c"}) {
    EXPECT_FALSE(holdsSecret(open)) << open;
  }
}

TEST(Location, TellsAMissingPassword) {
  EXPECT_TRUE(lacksPassword("rest:https://user@host/"));
  for (const char* whole : {"rest:https://host/", "rest:https://user:word@host/", "sftp:me@host:/a", "/a",
                            "rest:https://@host/", "sftp://me@host//a"}) {
    EXPECT_FALSE(lacksPassword(whole)) << whole;
  }
}

TEST(Location, TakesAPassword) {
  EXPECT_EQ(withPassword("rest:https://user@host:80/a@b", "word"), "rest:https://user:word@host:80/a@b");
  EXPECT_EQ(withPassword("rest:https://user@host/", "a:/@%\xc3\xbc b-._~"),
            "rest:https://user:a%3A%2F%40%25%C3%BC%20b-._~@host/");
  EXPECT_EQ(withPassword("/a", "word"), "/a");
}

}  // namespace
}  // namespace keldane
