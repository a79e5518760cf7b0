// Faulty configurations: each is one line that says what to do, and no phone.
#include "tests/drivers/phone/PhoneFixture.h"

#include <filesystem>

using testing::HasSubstr;
using testing::Not;

namespace {

std::string FaultOf(const std::string& config) {
    try {
        PhoneConfig::Read(*test::Element("<config>" + config + "</config>"));
    } catch (const ConfigError& fault) {
        return fault.what();
    }
    return "none";
}

std::string With(const std::string& config) {
    return FaultOf("<key>hall</key><password>p</password>" + config);
}

std::string Button(const std::string& config) {
    return With("<buttons><button><name>Open</name>" + config + "</button></buttons>");
}

TEST(PhoneConfig, KeyAndPasswordAreEnough) {
    EXPECT_EQ("none", With(""));
    const auto config =
        PhoneConfig::Read(*test::Element("<config><key>hall</key><password>p</password></config>"));
    EXPECT_EQ("hall", config.user);
    EXPECT_EQ("hall", config.name);
    EXPECT_FALSE(config.mayBeMonitored);
}

TEST(PhoneConfig, WhatIsMissingUnknownOrTwiceIsNamed) {
    EXPECT_EQ("<key> is missing; it names the device, and its SIP user", FaultOf("<password>p</password>"));
    EXPECT_THAT(FaultOf("<key>hall</key>"), HasSubstr("<password> or <passwordFile> is missing"));
    EXPECT_THAT(With("<colour>red</colour>"),
                HasSubstr("<colour> means nothing in <config>; it takes answer"));
    EXPECT_EQ("<key> stands twice in <config>", With("<key>x</key>"));
}

TEST(PhoneConfig, ValuesOfTheWrongKindAreNamedWithTheRightOnes) {
    EXPECT_EQ("<camera> must be true or false, not \"yes\"", With("<camera>yes</camera>"));
    EXPECT_EQ("dnd must be true or false, not \"\"", With("<dnd/>"));
    EXPECT_EQ("<hold> must be one of re-invite, gate, not \"never\"", With("<hold>never</hold>"));
    EXPECT_EQ("<autoAnswerStyle> must be one of none, call-info, alert-info, answer-mode, not \"x\"",
              With("<autoAnswerStyle>x</autoAnswerStyle>"));
    EXPECT_EQ("none", With("<codecs> opus , pcma</codecs>"));
    EXPECT_THAT(With("<codecs>opus,MP3</codecs>"), HasSubstr("PCMA, PCMU, G722, opus; \"MP3\" is none"));
    EXPECT_THAT(With("<codecs/>"), HasSubstr("\"\" is none"));
    EXPECT_EQ("<codecs> names PCMU twice", With("<codecs>PCMU,pcmu</codecs>"));
    EXPECT_THAT(With("<user>a b</user>"), HasSubstr("the SIP user \"a b\" must be"));
    EXPECT_THAT(With("<name>" + std::string(129, 'n') + "</name>"), HasSubstr("longer than 128 bytes"));
}

TEST(PhoneConfig, AButtonHasANameAndOneDeed) {
    EXPECT_EQ("none", Button("<info>#9</info>"));
    EXPECT_EQ("none", Button("<dtmf>*1A</dtmf>"));
    EXPECT_THAT(Button(""), HasSubstr("\"Open\" must have one of <info>, <dtmf> and <http>"));
    EXPECT_THAT(Button("<info>1</info><dtmf>1</dtmf>"), HasSubstr("must have one of"));
    EXPECT_THAT(Button("<dtmf>E</dtmf>"), HasSubstr("<dtmf> must be at most 32 of 0-9 * # A-D"));
    EXPECT_THAT(Button("<info>open</info>"), HasSubstr("<info> must be at most 32 of 0-9 * # A-D"));
    EXPECT_EQ("a <button> has no <name>", With("<buttons><button><info>1</info></button></buttons>"));
    const std::string open = "<button><name>Open</name><info>1</info></button>";
    EXPECT_EQ("two buttons are called \"Open\"", With("<buttons>" + open + open + "</buttons>"));
}

TEST(PhoneConfig, AnAddressOfAStationIsOneOfTheWebWithoutCredentials) {
    const auto http = [](const std::string& url, const std::string& more = "") {
        return Button("<http><address>" + url + "</address>" + more + "</http>");
    };
    EXPECT_EQ("none", http("http://192.168.1.20:8080/open?door=1", "<method>POST</method>"));
    EXPECT_EQ("none", http("https://station.home"));
    EXPECT_THAT(http("ftp://192.168.1.20/"), HasSubstr("it does not begin with http:// or https://"));
    EXPECT_THAT(http("http://192.168.1.20:x/"),
                HasSubstr("<address> must be like https://station.home/open?door=1: "));
    EXPECT_THAT(http("http://192.168.1.20:99999/"), HasSubstr("<address> must be like"));
    EXPECT_THAT(http("http://"), HasSubstr("<address> must be like"));
    EXPECT_THAT(http("http://192.168.1.20/a b"), HasSubstr("<address> must be like"));
    EXPECT_THAT(http("http://192.168.1.20/", "<method>get it</method>"), HasSubstr("<method> must be"));
    EXPECT_THAT(http("http://192.168.1.20/", "<password>p</password>"), HasSubstr("no <user>"));
    EXPECT_THAT(http("http://u:secret@192.168.1.20/"),
                HasSubstr("credentials go into <user> and <password>"));
    EXPECT_THAT(http("http://u:secret@192.168.1.20/"), Not(HasSubstr("secret")));
}

TEST(PhoneConfig, ACertificateIsOneAndForHttps) {
    const test::TempFolder folder;
    const std::string file = folder / "station.pem";
    const auto http = [&](const std::string& scheme) {
        return Button("<http><address>" + scheme + "://s/</address><certificate>" + file +
                      "</certificate></http>");
    };
    EXPECT_THAT(http("http"), HasSubstr("its address does not begin with https://"));
    EXPECT_EQ("<certificate>: the file " + file + " cannot be read", http("https"));
    test::WriteFile(file, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    EXPECT_EQ("<certificate>: " + file + " is no certificate in PEM form", http("https"));
}

TEST(PhoneConfig, APasswordMayLieInAFileOfThisUsersAlone) {
    const test::TempFolder folder;
    const std::filesystem::path file = folder / "password";
    const std::string config = "<key>hall</key><passwordFile>" + file.string() + "</passwordFile>";
    EXPECT_EQ("<passwordFile>: the file " + file.string() +
                  " cannot be read; write the password into its first line, with mode 0600",
              FaultOf(config));
    test::WriteFile(file, "from-a-file\nsecond line\n");
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    EXPECT_THAT(FaultOf(config), HasSubstr("other users may read"));
    std::filesystem::permissions(file, std::filesystem::perms(0600));
    EXPECT_EQ("from-a-file", PhoneConfig::Read(*test::Element("<config>" + config + "</config>")).password);
    EXPECT_THAT(FaultOf(config + "<password>p</password>"), HasSubstr("give one"));
}

TEST(PhoneConfig, APasswordFileIsNamedAsSeenFromTheHomeFile) {
    const test::TempFolder folder;
    test::WriteFile(folder / "password", "from-a-file\n");
    std::filesystem::permissions(folder / "password", std::filesystem::perms(0600));
    std::filesystem::create_directory(folder / "home");
    ::setenv("INTERCOM_HOME_FOLDER", (folder / "home").c_str(), 1);
    const std::string start = "<config><key>hall</key><passwordFile>";
    const auto read = [&](const std::string& file) {
        return PhoneConfig::Read(*test::Element(start + file + "</passwordFile></config>")).password;
    };
    EXPECT_EQ("from-a-file", read("../password"));
    EXPECT_EQ("from-a-file", read(folder / "password"));
    ::unsetenv("INTERCOM_HOME_FOLDER");
}

class FaultyPhone : public test::PhoneFixture {};

TEST_F(FaultyPhone, DoesNotStartAndIsUnknownToTheAgent) {
    Phone faulty(host);
    EXPECT_THROW(faulty.Initialize(110, *test::Element("<config><key>x</key></config>"), nullptr),
                 ConfigError);
    EXPECT_EQ(nullptr, agent.GetIntercomDevice(110));
}

TEST_F(FaultyPhone, WithoutCallControlHasItsAccountAndSaysWhatItCannotDo) {
    Phone lonely(host);
    const auto config = test::Element("<config><key>x</key><password>p</password></config>");
    EXPECT_EQ(0, lonely.Initialize(110, *config, nullptr));
    EXPECT_TRUE(IsLogged("no call control is given: set <callControl> or INTERCOM_CALLCONTROL_SOCKET"));
    lonely.StartSipCall(dvIntercom::MEDIA_SEND_RECEIVE, dvIntercom::MEDIA_NONE, "Kitchen@10.0.0.2");
    EXPECT_TRUE(IsLogged("no call to Kitchen: call control is away"));
    lonely.OnDestroy();
}

}  // namespace
