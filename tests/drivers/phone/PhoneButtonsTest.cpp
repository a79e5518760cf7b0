// The door opener: digits into a call, or a request to the station.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/drivers/phone/PhoneFixture.h"

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// A station that takes one request.
class Station {
public:
    Station() : listening_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        EXPECT_EQ(0, listen(listening_, 4));
        socklen_t size = sizeof address;
        getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size);
        url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/open?secret=in-the-query";
    }
    ~Station() { close(listening_); }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    std::string Answer(const std::string& status) {
        const int connection = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string request;
        char piece[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t count = recv(connection, piece, sizeof piece, 0);
            if (count <= 0) break;
            request.append(piece, static_cast<std::size_t>(count));
        }
        const std::string answer = "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\n\r\n";
        send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(connection);
        return request;
    }

    std::string url;

private:
    int listening_;
};

class PhoneButtons : public test::PhoneFixture {
protected:
    std::string Press(const std::string& button) {
        return test::Text(phone->PassToDriver(*test::Message("CUSTOM_BUTTON", {{"button", button}})));
    }
    void StartWithStation() {
        StartConnected("<buttons><button><name>Gate</name><http><address>" + station.url +
                       "</address><method>POST</method><user>me</user><password>station-secret</password>"
                       "</http></button></buttons><chime><http><address>" +
                       station.url + "</address></http></chime>");
    }
    Station station;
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
    EXPECT_EQ("<fail>there is no button \"3\"</fail>", Press("3"));
    EXPECT_EQ("<fail>there is no button \"\"</fail>", Press(""));
}

TEST_F(PhoneButtons, CallTheStationWithItsSecretAndLogNone) {
    StartWithStation();
    EXPECT_EQ("<success/>", Press("Gate"));
    const std::string request = station.Answer("204 No Content");
    EXPECT_THAT(request, StartsWith("POST /open?secret=in-the-query HTTP/1.1\r\n"));
    EXPECT_THAT(request, HasSubstr("Authorization: Basic bWU6c3RhdGlvbi1zZWNyZXQ=\r\n"));
    EXPECT_TRUE(IsLogged("button Gate (127.0.0.1:"));
    EXPECT_TRUE(IsLogged("the station answers 204"));
    EXPECT_THAT(host.Logged(), Not(HasSubstr("secret")));
}

TEST_F(PhoneButtons, AStationThatRefusesIsSaid) {
    StartWithStation();
    Press("Gate");
    station.Answer("401 Unauthorized");
    EXPECT_TRUE(IsLogged("the station answers 401"));
}

TEST_F(PhoneButtons, AStationThatDoesNotAnswerIsGivenUpAndHoldsNobodyUp) {
    times.httpAnswer = std::chrono::milliseconds(30);
    StartWithStation();
    EXPECT_EQ("<success/>", Press("Gate"));
    EXPECT_TRUE(IsLogged("the station does not answer"));
    Press("Gate");
    Stop();
}

TEST_F(PhoneButtons, TheChimeOfAPhoneIsARequestToIt) {
    StartWithStation();
    phone->RingDoorChime();
    EXPECT_THAT(station.Answer("200 OK"), StartsWith("GET /open"));
}

}  // namespace
