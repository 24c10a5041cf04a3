/*
 * Loads string bundles through ResourceModule and checks lookups by number, the answers for absent
 * ids and null handles, and refused loads. The fixture gives each of its tests a fresh handle and
 * frees it afterwards, while the plain tests manage their own.
 */
#include "platform/qt/ResourceModule.h"

#include <gtest/gtest.h>

namespace {

struct ModuleFixture : ::testing::Test {
    void SetUp() override { module = ResourceModule::Load(); }
    void TearDown() override { ResourceModule::Free(module); }
    ResourceModule* module = nullptr;
};

TEST_F(ModuleFixture, FoundBesideTheProgramWithTheWindowTitle) {
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadModuleString(module, 3), "Tovik Karaphon");
}

TEST_F(ModuleFixture, EveryStringTheProgramUsesIsPresent) {
    ASSERT_NE(module, nullptr);
    for (unsigned id : {2u,  3u,  4u,  5u,  6u,  7u,  8u,  11u, 14u, 29u, 33u, 35u, 36u, 37u,
                        38u, 39u, 47u, 48u, 53u, 56u, 59u, 60u, 67u, 68u, 70u, 72u, 74u})
        EXPECT_FALSE(LoadModuleString(module, id).empty()) << "string " << id;
}

TEST_F(ModuleFixture, MissingIdGivesEmptyTextAndEscapesAreDecoded) {
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadModuleString(module, 9999), "");
    EXPECT_EQ(LoadModuleString(nullptr, 3), "");
    EXPECT_NE(LoadModuleString(module, 38).find('\n'), std::string::npos);
    // A limit of 5 gives back four characters, one fewer than the limit, as if a place were kept
    // for a terminator.
    EXPECT_EQ(LoadModuleString(module, 38, 5), "This");
}

TEST(ResourceModule, TwoHandlesAreIndependentAndFreeingOneKeepsTheOther) {
    ResourceModule* a = ResourceModule::Load();
    ResourceModule* b = ResourceModule::Load();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->Root(), b->Root());
    ResourceModule::Free(a);
    EXPECT_EQ(LoadModuleString(b, 3), "Tovik Karaphon");
    ResourceModule::Free(b);
}

TEST(ResourceModule, MissingOrInvalidBundleGivesNoHandle) {
    EXPECT_EQ(ResourceModule::Load("no-such-module.rcc"), nullptr);
    // This path normally exists but holds plain text, so here the content is refused, not a
    // missing name.
    EXPECT_EQ(ResourceModule::LoadFromPath("/etc/hostname"), nullptr);
}

} // namespace
