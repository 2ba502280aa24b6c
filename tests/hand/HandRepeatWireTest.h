#pragma once
// A retried request as the PMS and an HTTP client send it: the real server with the KX720 device over the
// reader library and an in-process virtual reader (whose trace counts the commands that reached it), the HTTP
// endpoint, the repeat layer and the register on each database engine. hand_repeat_register_tests instantiates it with
// SQLite, register_postgres_tests with PostgreSQL.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "admin/HttpOptionUnit.h"
#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "endpoint/HttpEndpointUnit.h"
#include "hand/HandKindUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "hand/HandRepeatUnit.h"
#include "hand/KX720HandUnit.h"
#include "host/InterfaceServerUnit.h"
#include "interface/GlobalsUnit.h"
#include "tests/support/HttpClient.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/ReaderFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace handrepeattest {

struct TRepeatEngine {
    std::string Name;
    // The connection text of a fresh, empty database; "" for Client.db in the test's directory.
    std::function<std::string()> FreshDatabase;
};

inline void PrintTo(const TRepeatEngine& engine, std::ostream* out)
{
    *out << engine.Name;
}

inline std::string EngineName(const ::testing::TestParamInfo<TRepeatEngine>& info)
{
    return info.param.Name;
}

class HandRepeatWireTest : public kx720::ReaderFixture, public ::testing::WithParamInterface<TRepeatEngine> {
protected:
    static constexpr std::array<uint8_t, 4> TagId{0x3D, 0x2C, 0x1B, 0x0A};
    static constexpr char Token[] = "repeat-token-0123456789";
    static constexpr std::chrono::seconds Window{600};

    void SetUp() override
    {
        ReaderFixture::SetUp();
        SysOptions.HandPortNo = 0;  // any free port
        SysOption = &SysOptions;
        Settings.DetailedAnswer = true;
        ServerOption = &Settings;
        LogFile = &Log;
        Hand = &Device;
        InterfaceKind = ikHand;
        Connection = GetParam().FreshDatabase();
        if (Connection.empty())
            Connection = TRecordStore::ConnectionFor("", Dir.Dir());
        Register = std::make_unique<THandRegisterStore>(Connection, THandRegisterStore::JournalFileFor(Dir.Dir()),
                                                        "desk-1", 0);
        ASSERT_TRUE(Register->Open()) << Register->OpenError();
        HandRegister = Register.get();
    }
    void TearDown() override
    {
        Http.Stop();
        Server.StopServer();
        HandRepeat = nullptr;
        Repeat.reset();
        HandRegister = nullptr;
        Register.reset();
        ReaderFixture::TearDown();
    }

    // The servers, with the repeat layer on when window is above 0.
    void Start(std::chrono::milliseconds window = Window)
    {
        if (window > window.zero())
            StartRepeat(window);
        Server.StartServer();
        ASSERT_NE(Server.LocalPort(), 0);
        HttpOptions.Port = testsupport::FreePort();
        HttpOptions.Enabled = true;
        HttpOptions.Token = Token;
        ASSERT_EQ(Http.Start(HttpOptions, Settings, Server.LocalPort(), ""), "");
    }

    // The repeat layer made anew from its file, as at a start of the program.
    void StartRepeat(std::chrono::milliseconds window = Window)
    {
        HandRepeat = nullptr;
        Repeat.reset();
        Repeat = std::make_unique<THandRepeat>(THandRepeat::FileFor(Dir.Dir()), window, THandRepeat::DefaultMaxAnswers,
                                               [this] { return std::chrono::system_clock::now() + Later.load(); });
        HandRepeat = Repeat.get();
    }

    std::string Ask(const std::string& type, const std::string& requestId)
    {
        testsupport::TWireClient client(Server.LocalPort(), "127.0.0.2");
        client.SendRequest("<Request type=\"" + type + "\"><RequestID>" + requestId + "</RequestID></Request>");
        return client.Receive().value_or("(no answer)");
    }

    testsupport::THttpAnswer Post(const std::string& word, const std::string& body,
                                  const std::string& idempotencyKey = "")
    {
        testsupport::THttpAsk ask;
        ask.Method = "POST";
        ask.Path = "/v1/hand/" + word;
        ask.Body = body;
        ask.Headers = {{"Authorization", std::string("Bearer ") + Token}, {"Accept-Language", "en"}};
        if (!idempotencyKey.empty())
            ask.Headers.emplace_back("Idempotency-Key", idempotencyKey);
        return testsupport::HttpExchange(Http.LocalPort(), ask);
    }

    // The register's rows, each as "operation handNo ok reason requestId".
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (const THandRegisterRow& row : Register->Rows({}))
            rows.push_back(row.Operation + " " + row.HandNo + " " + (row.Ok ? "1" : "0") + " " + row.Reason + " " +
                           row.RequestId);
        return rows;
    }

    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test set, however it ends
    testsupport::TTempDir Dir;
    TSysOption SysOptions{Dir.File("Option.ini")};
    TServerOption Settings;
    THttpOption HttpOptions;
    TLogFile Log{Dir.File("20260101.LOG"), SysOptions};
    TKX720Hand Device;
    std::string Connection;
    std::unique_ptr<THandRegisterStore> Register;
    // How far the repeat layer's clock runs ahead of the real one.
    std::atomic<std::chrono::system_clock::duration> Later{std::chrono::system_clock::duration::zero()};
    std::unique_ptr<THandRepeat> Repeat;
    TInterfaceServer Server{[](const std::string&) {}};
    THttpEndpoint Http;
};

}  // namespace handrepeattest
