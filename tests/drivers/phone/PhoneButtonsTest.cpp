// The door opener: digits into a call, or a request to the station.
#include <algorithm>

#include "tests/drivers/phone/PhoneFixture.h"
#include "tests/drivers/phone/Station.h"
#include "tests/support/process/Patience.h"

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

class PhoneButtons : public test::PhoneFixture {
protected:
    std::string Press(const std::string& button) {
        return test::Text(phone->PassToDriver(*test::Message("CUSTOM_BUTTON", {{"button", button}})));
    }
    void StartWithStation() { StartWith(station.Url()); }
    void StartWith(const std::string& url, const std::string& more = "") {
        const std::string request = "<http><address>" + url + "</address>" + more;
        StartConnected(
            "<buttons><button><name>Gate</name>" + request +
            "<method>POST</method><user>me</user><password>station-secret</password></http></button>"
            "</buttons><chime>" +
            request + "</http></chime>");
    }
    /// User interfaces are told what came of the first button.
    bool IsTold(const std::string& name, bool isDone) {
        const std::string line = "ui <DeviceButtonPressed><id>101</id><button>1</button><name>" + name +
                                 "</name><success>" + (isDone ? "true" : "false") +
                                 "</success></DeviceButtonPressed>";
        return Eventually([&] {
            const auto told = recorder.Take("ui ");
            return std::ranges::find(told, line) != told.end();
        });
    }
    test::Station station;
};

TEST_F(PhoneButtons, AreListedWithNumbersAndNames) {
    StartConnected(
        "<buttons><button><name>Open</name><info>#9</info></button>"
        "<button><name>Light</name><info>5</info></button></buttons>");
    EXPECT_EQ(
        "<buttons><button><id>1</id><name>Open</name></button><button><id>2</id><name>Light</name>"
        "</button></buttons>",
        test::Text(phone->PassToDriver(*test::Message("GET_CUSTOM_BUTTON", {}))));
    EXPECT_EQ("(none)", test::Text(phone->PassToDriver(*test::Message("SOMETHING_ELSE", {}))));
}

TEST_F(PhoneButtons, SendDigitsIntoThePhonesCall) {
    StartConnected(
        "<buttons><button><name>Open</name><info>#9</info></button>"
        "<button><name>Gate</name><dtmf>7</dtmf></button></buttons>");
    BeCalledByTheKitchen();
    EXPECT_EQ("<success/>", Press("1"));
    EXPECT_EQ(
        nlohmann::json({{"cmd", "dtmf"}, {"id", "1"}, {"leg", "hall"}, {"digits", "#9"}, {"by", "info"}}),
        control->Read());
    EXPECT_EQ("<success/>", Press("Gate"));
    EXPECT_EQ(
        nlohmann::json({{"cmd", "dtmf"}, {"id", "1"}, {"leg", "hall"}, {"digits", "7"}, {"by", "rfc4733"}}),
        control->Read());
}

TEST_F(PhoneButtons, FailWithTheReason) {
    StartConnected("<buttons><button><name>Open</name><info>#9</info></button></buttons>");
    EXPECT_EQ("<fail>button Open: there is no call to send its digits into</fail>", Press("Open"));
    EXPECT_TRUE(IsTold("Open", false));
    EXPECT_EQ("<fail>there is no button \"3\"</fail>", Press("3"));
    EXPECT_EQ("<fail>there is no button \"\"</fail>", Press(""));
}

TEST_F(PhoneButtons, CallTheStationWithItsSecretAndLogNone) {
    StartWithStation();
    EXPECT_EQ("<success/>", Press("Gate"));
    const std::string first = station.Answer("401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"station\"");
    EXPECT_THAT(first, StartsWith("POST /open?secret=in-the-query HTTP/1.1\r\n"));
    EXPECT_THAT(first, Not(HasSubstr("Authorization")));  // not before it is asked for
    const std::string request = station.Answer("204 No Content");
    EXPECT_THAT(request, StartsWith("POST /open?secret=in-the-query HTTP/1.1\r\n"));
    EXPECT_THAT(request, HasSubstr("Authorization: Basic bWU6c3RhdGlvbi1zZWNyZXQ=\r\n"));
    EXPECT_THAT(request, HasSubstr("Content-Length: 0\r\n"));
    EXPECT_TRUE(IsLogged("button Gate (127.0.0.1:"));
    EXPECT_TRUE(IsLogged("the station answers 204"));
    EXPECT_THAT(host.Logged(), Not(HasSubstr("secret")));
}

TEST_F(PhoneButtons, TellAStationThatAsksForADigestNoPassword) {
    StartWithStation();
    Press("Gate");
    station.Answer(
        "401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"s\"\r\n"
        "WWW-Authenticate: Digest realm=\"s\", nonce=\"n1\", qop=\"auth\", algorithm=MD5");
    const std::string request = station.Answer("200 OK");
    EXPECT_THAT(request, HasSubstr("Authorization: Digest username=\"me\""));
    EXPECT_THAT(request, HasSubstr("nonce=\"n1\""));
    EXPECT_THAT(request, Not(HasSubstr("Basic")));
    EXPECT_TRUE(IsLogged("the station answers 200"));
}

TEST_F(PhoneButtons, AStationThatRefusesIsSaid) {
    StartWithStation();
    Press("Gate");
    station.Answer("403 Forbidden");
    EXPECT_TRUE(IsLogged("the station answers 403"));
    EXPECT_TRUE(IsTold("Gate", false));
}

TEST_F(PhoneButtons, ThatAStationHasDoneItIsTold) {
    StartWithStation();
    Press("Gate");
    station.Answer("204 No Content");
    EXPECT_TRUE(IsTold("Gate", true));
}

TEST_F(PhoneButtons, NobodyTellsWhatAPhoneDoesWithDigits) {
    StartConnected("<buttons><button><name>Open</name><info>#9</info></button></buttons>");
    BeCalledByTheKitchen();
    recorder.Take();
    EXPECT_EQ("<success/>", Press("Open"));
    EXPECT_EQ("dtmf", control->Read().at("cmd"));
    EXPECT_THAT(recorder.Take("ui "), testing::IsEmpty());
}

TEST_F(PhoneButtons, AStationIsNotFollowedElsewhereAndItsAnswerNotReadWithoutEnd) {
    StartWithStation();
    phone->RingDoorChime();
    station.Answer("302 Found\r\nLocation: " + station.Url(), std::string(1024 * 1024, 'x'));
    EXPECT_TRUE(IsLogged("the station answers 302"));
}

TEST_F(PhoneButtons, AStationThatDoesNotAnswerIsGivenUpAndHoldsNobodyUp) {
    times.httpAnswer = std::chrono::milliseconds(30);
    StartWithStation();
    EXPECT_EQ("<success/>", Press("Gate"));
    EXPECT_TRUE(IsLogged("the station does not answer"));
    Press("Gate");
    Stop();
}

TEST_F(PhoneButtons, AreNotPressedWithoutEndAtAStationThatDoesNotAnswer) {
    times.httpAnswer = 10 * test::kPatience;
    StartWithStation();
    for (int count = 0; count < HttpCaller::kMostRequests; ++count)
        EXPECT_EQ("<success/>", Press("Gate"));
    EXPECT_EQ("<fail>button Gate: the station has not answered 8 requests yet</fail>", Press("Gate"));
    phone->RingDoorChime();
    EXPECT_TRUE(IsLogged("chime: the station has not answered 8 requests yet"));
    station.Answer("200 OK");
    EXPECT_TRUE(IsLogged("the station answers 200"));
    EXPECT_EQ("<success/>", Press("Gate"));
}

TEST_F(PhoneButtons, AStationMayBeGivenByItsName) {
    StartWith(station.Url("http", "localhost"));
    phone->RingDoorChime();
    EXPECT_THAT(station.Answer("200 OK"), HasSubstr("Host: localhost:"));
    EXPECT_TRUE(IsLogged("chime (localhost:"));
}

TEST_F(PhoneButtons, ACertificateOfNoKnownAuthorityEndsTheRequest) {
    test::Station secure(folder.Path());
    StartWith(secure.Url());
    Press("Gate");
    EXPECT_EQ("", secure.Answer("200 OK"));
    EXPECT_TRUE(IsLogged("the station cannot be asked: SSL certificate problem"));
    EXPECT_THAT(host.Logged(), Not(HasSubstr("secret")));
}

TEST_F(PhoneButtons, AStationsOwnCertificateIsTrustedWhenItIsGivenAndNoOther) {
    test::Station secure(folder.Path());
    StartWith(secure.Url(), "<certificate>" + secure.Certificate() + "</certificate>");
    phone->RingDoorChime();
    EXPECT_THAT(secure.Answer("200 OK"), StartsWith("GET /open"));
    EXPECT_TRUE(IsLogged("the station answers 200"));
    secure.TakeAnotherCertificate();
    phone->RingDoorChime();
    EXPECT_EQ("", secure.Answer("200 OK"));
    EXPECT_TRUE(IsLogged("the station cannot be asked: SSL: public key does not match"));
}

TEST_F(PhoneButtons, TheChimeOfAPhoneIsARequestToIt) {
    StartWithStation();
    phone->RingDoorChime();
    EXPECT_THAT(station.Answer("200 OK"), StartsWith("GET /open"));
}

}  // namespace
