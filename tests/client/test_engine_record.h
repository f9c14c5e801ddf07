// What the recording test engine saw, read back by the tests through OxaTestEngineRecord.
#pragma once

#include "oxa/engine.h"

#include <cstdint>
#include <string>

struct TestEngineRecord {
    int initCalls = 0;
    std::string enginePath;
    std::string basesPath;
    std::string errorLog;
    std::intptr_t reserved1 = -1;
    TItemCallback item = nullptr;
    TRegistryCallback registry = nullptr;
    int scanFileCalls = 0;
    std::u16string scanName;
    std::int32_t scanAction = -1;
    std::int32_t scanReserved = 0;
    TScanOptions scanOptions{};
    int scanRegistryCalls = 0;
    int virListCalls = 0;
    int breakCalls = 0;
    std::int32_t breakHandle = 0;
    int unloadCalls = 0;
    std::int32_t unloadHandle = 0;
};

// The handle the recording engine's AVEInit answers; 0 when OXA_TEST_ENGINE_INIT_FAIL is set.
inline constexpr std::int32_t kTestEngineHandle = 7;
inline constexpr std::uint32_t kTestEngineRecords = 1234;
// AVEScanFile reports one inner item with this name and this detection.
inline constexpr char16_t kTestItemName[] = u"archive.zip/inner.exe";
inline constexpr char kTestVirusName[] = "Win32/Trojan.Test";
// AVEVirList's names, in order.
inline constexpr const char* kTestVirList[] = {"Alpha", "Beta", "Gamma"};

using TOxaTestEngineRecord = TestEngineRecord* (*)();
