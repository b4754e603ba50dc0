#pragma once
// Work buffers for the tasks of one parallel loop: a task takes a buffer,
// uses it, and gives it back, so no more buffers exist than tasks run at
// once and none is allocated per task. Buffers start zero-filled.
//
// A buffer of a megabyte or more is aligned to and advised onto huge pages:
// a kernel's weight store is read and written all over, many times, and on
// small pages most of those accesses miss the address translation cache.

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

void* allocateScratchBytes(std::size_t bytes);
void freeScratchBytes(void* p, std::size_t bytes);

template <typename T>
class ScratchPool {
    struct Free {
        std::size_t bytes;
        void operator()(T* p) const { freeScratchBytes(p, bytes); }
    };

public:
    explicit ScratchPool(std::size_t elements) : elements_(elements) {}
    T* acquire() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                T* p = idle_.back();
                idle_.pop_back();
                return p;
            }
        }
        // A new buffer is made outside the lock, so that tasks starting
        // together fill theirs at the same time.
        static_assert(std::is_trivially_copyable_v<T>, "buffers are raw bytes, zero-filled");
        const std::size_t bytes = elements_ * sizeof(T);
        std::unique_ptr<T, Free> p(static_cast<T*>(allocateScratchBytes(bytes)), Free{bytes});
        std::memset(static_cast<void*>(p.get()), 0, bytes);
        T* raw = p.get();
        std::lock_guard<std::mutex> lock(mutex_);
        owned_.push_back(std::move(p));
        return raw;
    }
    void release(T* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(p);
    }

private:
    std::size_t elements_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T, Free>> owned_;
    std::vector<T*> idle_;
};
