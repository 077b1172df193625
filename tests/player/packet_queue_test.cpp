// Packet queues: order, byte and duration counts, flush, trimming the tail, abort, and the
// hand-off between a putting and a getting thread (run under TSan too).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "player/player_internal.h"

namespace {

// Puts one packet with `size` payload bytes; the queue takes over the packet's data, leaving pkt
// empty to be freed here.
void Put(PlayerPacketQueue* q, int size, int64_t pts, int64_t duration = 0)
{
    AVPacket* pkt = av_packet_alloc();
    ASSERT_EQ(av_new_packet(pkt, size), 0);
    pkt->pts = pts;
    pkt->duration = duration;
    ASSERT_EQ(player_packet_queue_put(q, pkt), 0);
    EXPECT_EQ(pkt->size, 0);  // the queue took the data
    av_packet_free(&pkt);
}

// Returns the packet's pts on success (ret 1), otherwise ret - 100: an empty queue without
// blocking (0) gives -100, and an aborted queue (-1) gives -101.
int64_t Get(PlayerPacketQueue* q, int block = 0)
{
    AVPacket* pkt = av_packet_alloc();
    const int ret = player_packet_queue_get(q, pkt, block);
    const int64_t pts = ret == 1 ? pkt->pts : ret - 100;
    av_packet_free(&pkt);
    return pts;
}

// Initialises the queue on construction and ends it on destruction, so each test leaves nothing
// queued.
struct Queue {
    Queue() { player_packet_queue_init(&q); }
    ~Queue() { player_packet_queue_end(&q); }
    PlayerPacketQueue q;
};

TEST(PacketQueue, FirstInFirstOutWithByteAndDurationCounts)
{
    Queue queue;
    Put(&queue.q, 10, 1, 40);
    Put(&queue.q, 200, 2, -5);  // a broken file's negative duration counts as none
    Put(&queue.q, 30, 3, 20);
    // Bytes 10 + 200 + 30 = 240, durations 40 + 0 + 20 = 60.
    EXPECT_EQ(queue.q.packet_count, 3);
    EXPECT_EQ(queue.q.byte_count.load(), 240);
    EXPECT_EQ(queue.q.duration.load(), 60);
    EXPECT_EQ(Get(&queue.q), 1);
    // Taking the first packet subtracts its own counts: 240 − 10 = 230 bytes, 60 − 40 = 20
    // duration.
    EXPECT_EQ(queue.q.byte_count.load(), 230);
    EXPECT_EQ(queue.q.duration.load(), 20);
    EXPECT_EQ(Get(&queue.q), 2);
    // The second packet counted no duration, so removing it leaves 20.
    EXPECT_EQ(queue.q.duration.load(), 20);
    EXPECT_EQ(Get(&queue.q), 3);
    EXPECT_EQ(Get(&queue.q), -100);  // empty, not blocking: 0
    EXPECT_EQ(queue.q.byte_count.load(), 0);
    EXPECT_EQ(queue.q.duration.load(), 0);
}

TEST(PacketQueue, FlushEmptiesButKeepsTheAbortFlag)
{
    Queue queue;
    Put(&queue.q, 10, 1, 40);
    player_packet_queue_abort(&queue.q);
    Put(&queue.q, 10, 2, 40);  // a set abort flag does not stop a put
    player_packet_queue_flush(&queue.q);
    EXPECT_EQ(queue.q.packet_count, 0);
    EXPECT_EQ(queue.q.byte_count.load(), 0);
    EXPECT_EQ(queue.q.duration.load(), 0);
    // Flushing drops packets and counts but leaves the abort flag set.
    EXPECT_TRUE(player_packet_queue_aborted(&queue.q));
}

TEST(PacketQueue, AbortWinsOverQueuedPackets)
{
    Queue queue;
    Put(&queue.q, 10, 1);
    player_packet_queue_abort(&queue.q);
    // Even with a packet queued, a blocking get on an aborted queue returns -1.
    EXPECT_EQ(Get(&queue.q, 1), -101);
}

TEST(PacketQueue, HandsPacketsToAWaitingThreadAndAbortEndsTheWait)
{
    Queue queue;
    std::vector<int64_t> got;
    std::thread consumer([&] {
        for (;;) {
            // Blocks until a packet comes; a negative result (the abort) ends the loop.
            const int64_t pts = Get(&queue.q, 1);
            if (pts < 0) break;
            got.push_back(pts);
        }
    });
    for (int i = 0; i < 500; ++i) Put(&queue.q, 64, i);
    while (queue.q.byte_count.load() > 0) std::this_thread::yield();
    player_packet_queue_abort(&queue.q);
    consumer.join();
    ASSERT_EQ(got.size(), 500u);
    // All 500 arrived in the order they were put.
    for (int i = 0; i < 500; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], i);
}

}  // namespace
