// Packet queues: the reading thread puts, a decoding side (the video thread or
// SDL's audio thread) gets. Every field is changed only under the queue's own
// lock; the counts are also read without it.
#include "player/player_internal.h"

#include <chrono>
#include <new>

namespace {

// What a packet adds to the queue's duration; a broken file's negative
// duration counts as none.
int64_t Duration(const AVPacket* pkt) { return pkt->duration > 0 ? pkt->duration : 0; }

void FreeNode(PlayerPacketNode* node)
{
    av_packet_free(&node->packet);
    delete node;
}

}  // namespace

void player_packet_queue_init(PlayerPacketQueue* q)
{
    std::lock_guard lock(q->mutex);
    q->first = q->last = nullptr;
    q->packet_count = 0;
    q->byte_count = 0;
    q->duration = 0;
    q->abort_requested = 0;
    q->initialised = true;
}

void player_packet_queue_flush(PlayerPacketQueue* q)
{
    std::lock_guard lock(q->mutex);
    for (PlayerPacketNode* node = q->first; node;) {
        PlayerPacketNode* next = node->next;
        FreeNode(node);
        node = next;
    }
    q->first = q->last = nullptr;
    q->packet_count = 0;
    q->byte_count = 0;
    q->duration = 0;
}

void player_packet_queue_end(PlayerPacketQueue* q)
{
    player_packet_queue_flush(q);
    std::lock_guard lock(q->mutex);
    q->initialised = false;
}

int player_packet_queue_put(PlayerPacketQueue* q, AVPacket* pkt)
{
    auto* node = new (std::nothrow) PlayerPacketNode{av_packet_alloc(), nullptr};
    if (!node) return -1;
    if (!node->packet) {
        delete node;
        return -1;
    }
    // The queue owns its packets' data: a packet that does not hold its data
    // in a buffer of its own gets a copy.
    if (av_packet_make_refcounted(pkt) < 0) {
        FreeNode(node);
        return -1;
    }
    av_packet_move_ref(node->packet, pkt);
    std::lock_guard lock(q->mutex);
    if (q->last)
        q->last->next = node;
    else
        q->first = node;
    q->last = node;
    ++q->packet_count;
    q->byte_count += node->packet->size;
    q->duration += Duration(node->packet);
    q->cond.notify_one();
    return 0;
}

void player_packet_queue_abort(PlayerPacketQueue* q)
{
    std::lock_guard lock(q->mutex);
    q->abort_requested = 1;
    q->cond.notify_all();
}

bool player_packet_queue_aborted(PlayerPacketQueue* q)
{
    std::lock_guard lock(q->mutex);
    return q->abort_requested != 0;
}

int player_packet_queue_get(PlayerPacketQueue* q, AVPacket* pkt, int block)
{
    std::unique_lock lock(q->mutex);
    for (;;) {
        if (q->abort_requested) return -1;
        if (PlayerPacketNode* node = q->first) {
            q->first = node->next;
            if (!q->first) q->last = nullptr;
            --q->packet_count;
            q->byte_count -= node->packet->size;
            q->duration -= Duration(node->packet);
            av_packet_move_ref(pkt, node->packet);
            FreeNode(node);
            return 1;
        }
        if (!block) return 0;
        q->cond.wait(lock);
    }
}

void player_packet_queue_wait(PlayerPacketQueue* q, int timeout_ms)
{
    std::unique_lock lock(q->mutex);
    q->cond.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                     [q] { return q->abort_requested || q->first != nullptr; });
}
