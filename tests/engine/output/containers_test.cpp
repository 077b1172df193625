/*
 * Checks three shared helpers by reading their public fields after each call. The helpers are
 * _Array, which grows by a fixed step, deletes and releases; _bufferPtr, whose copies share one
 * block through a count of holders; and MakeOptBlock, which copies a bounded name and value. The
 * tests create and destroy objects in a set order, so that shares are dropped while other holders
 * still read the block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/shared/array.h"
#include "engine/shared/buffer_ptr.h"
#include "engine/shared/opt_block.h"

namespace {

TEST(ArrayTest, GrowsByStepAndKeepsOrder)
{
    // With a step of 20 the first insert allocates 20 slots, and the 21st item (index 20) takes
    // one more step, so capacity goes from 20 to 40.
    _Array<int> a(20);
    // Inserting at position Count appends.
    a.Insert(0, a.Count);
    EXPECT_EQ(a.Capacity, 20);
    for (int i = 1; i < 21; ++i) a.Insert(i, a.Count);
    EXPECT_EQ(a.Capacity, 40);
    ASSERT_EQ(a.Count, 21);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(a.Items[i], i);
    // Slots past Count in a new block are zero-filled.
    EXPECT_EQ(a.Items[21], 0);
}

TEST(ArrayTest, GrowStepZeroGrowsOneAtATime)
{
    // A step of 0 is expected to become 1, so two appends end at capacity 2 instead of failing.
    _Array<int> a(0);
    EXPECT_EQ(a.GrowBy, 1);
    a.Insert(7, a.Count);
    a.Insert(8, a.Count);
    EXPECT_EQ(a.Capacity, 2);
}

TEST(ArrayTest, DeleteOutOfRangeChangesNothingAndKeepsOrder)
{
    _Array<int> a(4);
    for (int v : {10, 20, 30}) a.Insert(v, a.Count);
    // Neither -1 nor 3 (equal to Count) is a valid index for three items, so both calls are
    // expected to leave the array as it was.
    a.Delete(-1);
    a.Delete(3);
    ASSERT_EQ(a.Count, 3);
    // Deleting the first item shifts the rest down one place and keeps their order.
    a.Delete(0);
    ASSERT_EQ(a.Count, 2);
    EXPECT_EQ(a.Items[0], 20);
    EXPECT_EQ(a.Items[1], 30);
    a.Delete(1);  // the last only lowers the count
    EXPECT_EQ(a.Count, 1);
    // Deletions never shrink the block in this test, so the capacity stays 4.
    EXPECT_EQ(a.Capacity, 4);
}

TEST(ArrayTest, ReleaseEmptiesAndArrayFillsAgain)
{
    _Array<unsigned> a(512);
    // Release on an array that has never allocated is expected to be harmless.
    a.Release();  // nothing to release
    EXPECT_EQ(a.Items, nullptr);
    a.Insert(5u, a.Count);
    a.Release();
    EXPECT_EQ(a.Items, nullptr);
    EXPECT_EQ(a.Capacity, 0);
    EXPECT_EQ(a.Count, 0);
    // After a release, the next insert allocates a fresh block of one step, which is 512 slots.
    a.Insert(6u, a.Count);
    EXPECT_EQ(a.Capacity, 512);
    EXPECT_EQ(a.Items[0], 6u);
}

TEST(BufferPtrTest, SizeZeroHasNoDataBlock)
{
    // Size 0 gets no block, but it still gets a share counter that starts at 1.
    _bufferPtr<char> b(0);
    EXPECT_EQ(b.Data, nullptr);
    EXPECT_EQ(b.Size, 0);
    EXPECT_EQ(*b.ShareCount, 1);
}

TEST(BufferPtrTest, CopiesShareOneBlockUntilTheLastGoes)
{
    // This one lives on the heap so it can be destroyed while the copy still holds the block.
    auto* first = new _bufferPtr<char>(1024);
    std::strcpy(first->Data, "status");
    _bufferPtr<char> second(*first);
    EXPECT_EQ(second.Data, first->Data);
    EXPECT_EQ(*second.ShareCount, 2);
    // Destroying one of two holders drops the count from 2 to 1 and leaves the block in place.
    delete first;  // only lowers the count
    EXPECT_EQ(*second.ShareCount, 1);
    EXPECT_STREQ(second.Data, "status");  // ASan would flag a freed block
}

TEST(BufferPtrTest, AssignmentDropsOwnShareAndSelfAssignmentIsHarmless)
{
    _bufferPtr<char> a(16);
    _bufferPtr<char> b(32);
    std::strcpy(b.Data, "b");
    // The left side gives up its own 16-byte block, where it was the only holder, then takes the
    // right side's block and size, which raises that block's count to 2.
    a = b;
    EXPECT_EQ(a.Data, b.Data);
    EXPECT_EQ(a.Size, 32);
    EXPECT_EQ(*a.ShareCount, 2);
    _bufferPtr<char>& alias = a;
    // Assigning an object to itself must not drop its share before re-taking it, so the count
    // stays 2 and the text survives.
    a = alias;
    EXPECT_EQ(*a.ShareCount, 2);
    EXPECT_STREQ(a.Data, "b");
}

TEST(OptBlockTest, BoundedAndTerminated)
{
    _OPT_BLOCK block;
    ASSERT_TRUE(MakeOptBlock(&block, "mbd", "2"));
    EXPECT_STREQ(block.name, "mbd");
    EXPECT_STREQ(block.value, "2");
    // A null value is stored as an empty value.
    ASSERT_TRUE(MakeOptBlock(&block, "qpel", nullptr));
    EXPECT_STREQ(block.value, "");

    // Forty-nine characters is the longest name or value accepted; 50 is refused for either field.
    const std::string longest(49, 'n');
    ASSERT_TRUE(MakeOptBlock(&block, longest.c_str(), longest.c_str()));
    EXPECT_EQ(std::strlen(block.name), 49u);

    const std::string too_long(50, 'n');
    EXPECT_FALSE(MakeOptBlock(&block, too_long.c_str(), "1"));
    EXPECT_FALSE(MakeOptBlock(&block, "name", too_long.c_str()));
    // After a refusal the block reads as zeroed, not as the 49-character name from before.
    EXPECT_STREQ(block.name, "");  // refused blocks stay zeroed
}

}  // namespace
