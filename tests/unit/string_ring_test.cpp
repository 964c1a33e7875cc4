// The catalogue and the ring of ten buffers that GetString loads into.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue_texts.h"
#include "machine_fixture.h"
#include "message_box.h"
#include "platform.h"
#include "string_resources.h"
#include "string_ring.h"

namespace {


// The ten slots in address order: slot 0 is the lowest.
std::vector<wchar_t*> RingSlots() {
    std::vector<wchar_t*> slots;
    // Ten loads are one full turn, so the ring's next slot is the same afterwards as before.
    for (int i = 0; i < 10; ++i) slots.push_back(GetString(MSG_ROLLBACK_FAILED));
    // The turn may begin at any slot, so load order says nothing about position; sorting by
    // address does.
    std::sort(slots.begin(), slots.end());
    return slots;
}

// Loads until the next load will use slot index.
void AdvanceRingTo(const std::vector<wchar_t*>& slots, int index) {
    // The slot before index, wrapping round: for index 0 it is (0 + 9) % 10 = 9.
    wchar_t* previous = slots[(index + 9) % 10];
    // The loads happen in the condition, so the body is empty. One turn reaches any slot within
    // ten loads; the guard ends the loop if previous never comes up.
    for (int guard = 0; guard < 20 && GetString(MSG_ROLLBACK_FAILED) != previous; ++guard) {
    }
}

class StringRingTest : public MachineTest {};

TEST_F(StringRingTest, EveryIdLoadsItsExactText) {
    for (const WrittenMessage& entry : kWrittenCatalogue) {
        EXPECT_EQ(std::wstring(GetString(entry.id)), std::wstring(entry.text)) << "id " << entry.id;
    }
}

// The built table holds the written-out texts and nothing else, each once.
TEST_F(StringRingTest, BuiltTableHoldsExactlyTheWrittenOutTexts) {
    ASSERT_EQ(SandboxStringCount, sizeof kWrittenCatalogue / sizeof kWrittenCatalogue[0]);
    for (size_t i = 0; i < SandboxStringCount; ++i) {
        const WrittenMessage* written = nullptr;
        for (const WrittenMessage& entry : kWrittenCatalogue)
            if (static_cast<uint32_t>(entry.id) == SandboxStringTable[i].id) written = &entry;
        // Has to be an ASSERT, as the next line dereferences written.
        ASSERT_NE(written, nullptr) << "id " << SandboxStringTable[i].id << " is not written out";
        EXPECT_EQ(std::wstring(SandboxStringTable[i].text), std::wstring(written->text)) << "id " << written->id;
    }
}

TEST_F(StringRingTest, CatalogueSpotChecks) {
    // Different ids may carry the same text, as 1049 and 1050 do, and 1024 and 1046.
    EXPECT_EQ(std::wstring(GetString(1049)), L"Action aborted.");
    EXPECT_EQ(std::wstring(GetString(1050)), L"Action aborted.");
    EXPECT_EQ(std::wstring(GetString(1024)), L"Finished");
    EXPECT_EQ(std::wstring(GetString(1046)), L"Finished");
    EXPECT_EQ(std::wstring(GetString(1035)), L"Stopping TARNService.");
    // GetString leaves the %S and the line feed as they are; filling in is up to the caller.
    EXPECT_EQ(std::wstring(GetString(106)), L"%S      : reverts changes; switches back from MSDE to Access\n");
}

TEST_F(StringRingTest, UnknownIdYieldsEmptyText) {
    // The result is a valid pointer to an empty text, not null, from which a wstring could not be
    // built.
    EXPECT_EQ(std::wstring(GetString(1013)), L"");
}

TEST_F(StringRingTest, EleventhLoadReusesTheFirstSlotAndSparesTheOthers) {
    std::vector<wchar_t*> loads;
    for (int i = 0; i < 10; ++i) loads.push_back(GetString(kWrittenCatalogue[i].id));
    wchar_t* eleventh = GetString(MSG_CONFIRM_CAPTION);

    EXPECT_EQ(eleventh, loads[0]);
    EXPECT_EQ(std::wstring(loads[0]), L"Storeshift");
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(std::wstring(loads[i]), std::wstring(kWrittenCatalogue[i].text)) << "load " << i;
    }
    // Sorts a copy, since std::unique finds only neighbouring duplicates and loads must keep its
    // load order.
    std::vector<wchar_t*> distinct(loads);
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
}

// A caption and its text, loaded one after the other, never share a slot,
// also where the ring wraps.
TEST_F(StringRingTest, CaptionAndTextGetDifferentSlotsAcrossTheWrap) {
    std::vector<wchar_t*> slots = RingSlots();
    // Start 8 uses slots 8 and 9, start 9 wraps to 9 and 0, and start 0 uses 0 and 1.
    for (int start : {8, 9, 0}) {
        AdvanceRingTo(slots, start);
        wchar_t* caption = GetString(MSG_ABORTED_CAPTION);
        wchar_t* text = GetString(MSG_CONFIRM_TEXT);
        EXPECT_EQ(caption, slots[start]);
        EXPECT_EQ(text, slots[(start + 1) % 10]);
        // Read only after the second load, to show that the text did not overwrite the caption.
        EXPECT_EQ(std::wstring(caption), L"Action aborted.");
    }
}

}  // namespace
