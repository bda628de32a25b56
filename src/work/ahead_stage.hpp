// A stage that makes items ahead of the run's thread: one after another on a thread of its own,
// up to `most_ready` made and not yet taken, handed out in order. `make` fills an item (one
// given back, with its buffers, or a new one) and says whether another follows it. Asked again
// after the last item, Take answers at once with none. The pool with one worker is the stage.
#pragma once

#include <functional>
#include <memory>

#include "work/ordered_pool.hpp"

template <typename Item>
class AheadStage {
 public:
  AheadStage(size_t most_ready, std::function<bool(Item&)> make)
      : pool_(OrderedPool<Item>::Feed::Numbered, {1, most_ready, 1},
              [make = std::move(make)](uint64_t, Item& item) { return make(item); }) {}

  // The next item into `item`, giving back the one it held; null after the last. A failure
  // when the stage's thread could not start.
  Status Take(std::unique_ptr<Item>& item) { return pool_.Take(item); }
  // The stage's thread ends once the item it makes is made.
  Status Stop() { return pool_.Stop(); }

 private:
  OrderedPool<Item> pool_;
};
