// What is wrong in a sink's configuration is named, without any server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/export/made_sink.h"

namespace exporter::testing {

namespace {

void write(const std::string& file, const std::string& text) {
  std::FILE* const written = std::fopen(file.c_str(), "w");
  ASSERT_NE(written, nullptr);
  std::fputs(text.c_str(), written);
  std::fclose(written);
}

class SinkSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    write(certificate_, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    write(key_, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    chmod(key_.c_str(), 0600);
  }
  void TearDown() override {
    std::remove(certificate_.c_str());
    std::remove(key_.c_str());
  }

  const std::string certificate_ = ::testing::TempDir() + "sink_settings_" + std::to_string(getpid()) + ".pem";
  const std::string key_ = ::testing::TempDir() + "sink_settings_" + std::to_string(getpid()) + ".key";
};

std::string complaints_of(const std::string& configuration) {
  const MadeSink made = make_sink(configuration);
  EXPECT_EQ(made.sink == nullptr, !made.complaints.empty() && made.complaints.find("not a known") == std::string::npos)
      << made.complaints;
  return made.complaints;
}

TEST_F(SinkSettings, NeedWhereToSend) {
  EXPECT_EQ(complaints_of("type = 'postgresql'"), "sink.host: is missing\n");
  EXPECT_EQ(complaints_of("type = 'relp'"), "sink.host: is missing\n");
  EXPECT_EQ(complaints_of("type = 'otlp'"), "sink.url: is missing\n");
}

TEST_F(SinkSettings, VerifyTheReceiverUnlessToldOtherwise) {
  EXPECT_EQ(complaints_of("type = 'otlp'\nurl = 'http://collector.example'"),
            "sink.url: is not encrypted: use https://, or say tls = \"off\"\n");
  EXPECT_EQ(complaints_of("type = 'otlp'\nurl = 'https://collector.example'\ntls = 'off'"),
            "sink.tls: is off, but url begins with https://\n");
  for (const std::string type : {"type = 'postgresql'\nhost = 'a'\n", "type = 'relp'\nhost = 'a'\n"}) {
    EXPECT_EQ(complaints_of(type), "");
    EXPECT_EQ(complaints_of(type + "tls = 'off'"), "");
    EXPECT_NE(complaints_of(type + "tls = 'require'").find("sink.tls: must be 'verify-full'"), std::string::npos);
  }
}

TEST_F(SinkSettings, TakeNoSecretButFromAFileOrTheEnvironment) {
  EXPECT_EQ(complaints_of("type = 'postgresql'\nhost = 'a'\npassword = 'x'"),
            "sink.password: belongs into a file or the environment: use password_file or password_env\n");
  EXPECT_EQ(complaints_of("type = 'otlp'\nurl = 'https://a'\nbearer_token = 'x'"),
            "sink.bearer_token: belongs into a file or the environment: use bearer_token_file or bearer_token_env\n");
  EXPECT_EQ(complaints_of("type = 'otlp'\nurl = 'https://me:secret@a/v1/logs'"),
            "sink.url: must not have a password in it: use bearer_token_file\n");
}

TEST_F(SinkSettings, NameFilesThatCannotBeUsed) {
  const std::string type = "type = 'relp'\nhost = 'a'\n";
  EXPECT_EQ(complaints_of(type + "ca_file = '/nowhere.pem'"),
            "sink.ca_file: cannot read /nowhere.pem: No such file or directory\n");
  EXPECT_EQ(complaints_of(type + "ca_file = '" + key_ + "'"),
            std::string("sink.ca_file: ") + key_ + " has no certificate in PEM form\n");
  EXPECT_EQ(complaints_of(type + "certificate_file = '" + certificate_ + "'"),
            "sink.certificate_file: goes with key_file, which is missing\n");
  EXPECT_EQ(complaints_of(type + "key_file = '" + key_ + "'"),
            "sink.key_file: goes with certificate_file, which is missing\n");
  const std::string both = type + "certificate_file = '" + certificate_ + "'\nkey_file = '" + key_ + "'\n";
  EXPECT_EQ(complaints_of(both), "");
  chmod(key_.c_str(), 0644);
  EXPECT_EQ(complaints_of(both), std::string("sink.key_file: everyone may read ") + key_ + ": chmod o= " + key_ + "\n");
}

TEST_F(SinkSettings, NameWhatIsOutOfRangeOrUnknown) {
  EXPECT_EQ(complaints_of("type = 'relp'\nhost = 'a'\nport = 0"),
            "sink.port: must be a whole number from 1 to 65535\n");
  EXPECT_EQ(complaints_of("type = 'relp'\nhost = 'a'\nfacility = 24"),
            "sink.facility: must be a whole number from 0 to 23\n");
  EXPECT_EQ(complaints_of("type = 'relp'\nhost = 'a'\nstructured_data_id = 'a b'"),
            "sink.structured_data_id: must be a name as RFC 5424 has it, such as annal@32473\n");
  EXPECT_EQ(complaints_of("type = 'otlp'\nurl = 'ftp://a'"), "sink.url: must begin with https://\n");
  EXPECT_EQ(complaints_of("type = 'otlp'\nurl = 'https://a'\nurll = 'x'"), "sink.urll: is not a known setting\n");
}

}  // namespace

}  // namespace exporter::testing
