#pragma once
// What the modem page tests share: the offscreen site of GuiTest with the services in memory, the
// pages' hooks reset between tests, and the connection test's child played by the test.

#include "FakeServiceManager.h"
#include "ScriptedMessageBoxes.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "modem/ModemList.h"
#include "modem/ModemSettings.h"
#include "modem/NetModemDiscovery.h"
#include "modem/pages/ModemPage.h"
#include "modem/pages/SelectModemPage.h"
#include "platform/ui/SheetState.h"
#include "services/ServiceController.h"
#include "tests/support/GuiTest.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tarv::testing {

class ModemPagesTest : public GuiTest {
  protected:
    void SetUp() override {
        MmsSettingsTested = false;
        SetServiceManager(&manager_);
        SetElevator(&elevator_);
        SetServiceClock(&clock_);
        std::filesystem::create_directories(site_.Root() + "by-id");
        SelectModemPage::ByIdDirectory() = site_.Root() + "by-id/";
        // Unless a test gives a private network, discovery sees no interface and sends nothing.
        SelectModemPage::DiscoveryEnvironment() = std::make_unique<NetModemEnvironment>();
        SelectModemPage::DiscoveryEnvironment()->interfaces = [] { return std::vector<Ipv4Interface>{}; };
        // The elevated child: reads what the page wrote and answers as the connection test would.
        ModemPage::TestHooks().hasAdminRights = [] { return false; };
        ModemPage::TestHooks().askToElevate = [] { return true; };
        ModemPage::TestHooks().runChild = [this](bool elevated, unsigned) {
            childRuns_.push_back(elevated);
            const std::string file = ModemTestIniPath();
            childSaw_ = ReadProfileString(file, "ModemTest", "ModemName", "", 256) + "|" +
                        ReadProfileString(file, "ModemTest", "WAPGatewayIP", "", 256);
            if (!childResult_.empty())
                WriteProfileString(file, "ModemTest", "Result", childResult_);
        };
    }
    void TearDown() override {
        SelectModemPage::Hooks() = {};
        SelectModemPage::DiscoveryEnvironment().reset();
        SelectModemPage::ByIdDirectory() = kSerialByIdDirectory;
        ModemPage::TestHooks() = {};
        ModemPage::SettingsHooks() = {};
        ModemPage::ChooserHook() = {};
        SetServiceClock(nullptr);
        SetElevator(nullptr);
        SetServiceManager(nullptr);
        ResetSheetState();
        MmsSettingsTested = false;
    }

    std::string Sms(const std::string& section, const std::string& key) const {
        return ReadProfileString(SmsIniPath(), section, key, "<none>", 256);
    }

    FakeClock clock_;
    FakeServiceManager manager_{clock_};
    FakeElevator elevator_;
    std::vector<bool> childRuns_;
    std::string childSaw_;
    std::string childResult_ = "Connection OK!";
};

} // namespace tarv::testing
