#pragma once
// Work buffers for the tasks of one parallel loop: a task takes a buffer,
// uses it, and gives it back, so no more buffers exist than tasks run at
// once and none is allocated per task. Buffers start zero-filled.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class ScratchPool {
public:
    explicit ScratchPool(std::size_t elements) : elements_(elements) {}
    T* acquire() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            T* p = idle_.back();
            idle_.pop_back();
            return p;
        }
        owned_.emplace_back(new T[elements_]());
        return owned_.back().get();
    }
    void release(T* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(p);
    }

private:
    std::size_t elements_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T[]>> owned_;
    std::vector<T*> idle_;
};
