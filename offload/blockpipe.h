#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The pipe from the card's reader to the writers of an offload: a fixed pool of blocks shared
// by every writer, and one queue of messages per writer.
namespace offloadpipe {

// The buffers the card is read into. A block goes back to the pool once every writer is done
// with it, so however large the card, no more than `count` blocks are ever held.
class BlockPool {
public:
    struct Block {
        std::vector<char> data;
        qint64 size = 0;
    };
    using Ref = std::shared_ptr<const Block>;

    BlockPool(int count, qint64 size) {
        for (int i = 0; i < count; ++i) {
            m_blocks.push_back(std::make_unique<Block>());
            m_blocks.back()->data.resize(static_cast<size_t>(size));
            m_free.push_back(m_blocks.back().get());
        }
    }

    // Waits for a free block.
    Block* take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_returned.wait(lock, [&] { return !m_free.empty(); });
        Block* block = m_free.back();
        m_free.pop_back();
        return block;
    }

    // Shares a filled block; it comes back when the last holder lets it go.
    Ref share(Block* block) {
        return Ref(block, [this](const Block* done) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free.push_back(const_cast<Block*>(done));
            m_returned.notify_one();
        });
    }

    void giveBack(Block* block) { share(block).reset(); }

private:
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::vector<Block*> m_free;
    std::mutex m_mutex;
    std::condition_variable m_returned;
};

struct Message {
    enum class Kind { Begin, Data, End, Abandon, Quit };
    Kind kind = Kind::Quit;
    std::size_t file = 0;
    BlockPool::Ref block;
    std::optional<quint64> hash; // End: the card's checksum, empty when the card failed
};

class Channel {
public:
    void push(Message message) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(message));
        }
        m_ready.notify_one();
    }
    Message pop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_queue.empty(); });
        Message message = std::move(m_queue.front());
        m_queue.pop_front();
        return message;
    }

private:
    std::deque<Message> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_ready;
};

} // namespace offloadpipe
