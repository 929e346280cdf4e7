#pragma once

#include <cassert>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace tomekit::term {

// A first-in first-out queue of events held by value in a ring of slots. The ring doubles when it
// is full and never shrinks, so once it has grown to the longest burst, a key posted and polled
// allocates nothing. Never drops an event.
// Invariants: count_ <= slots_.size(); the events are the count_ slots from head_ on, wrapping
// around; every other slot is empty; the ring's size is 0 or a power of two.
template <class E>
class EventQueue {
 public:
  EventQueue() { slots_.resize(kFirstSize); }

  [[nodiscard]] bool Empty() const { return count_ == 0; }
  [[nodiscard]] std::size_t Size() const { return count_; }

  void Push(E event) {
    if (count_ == slots_.size()) grow();
    slots_[index(count_)].emplace(std::move(event));
    ++count_;
    assert(invariants());
  }

  // The first event, or nullopt when the queue is empty.
  std::optional<E> Pop() {
    if (count_ == 0) return std::nullopt;
    std::optional<E> event = std::exchange(slots_[head_], std::nullopt);
    head_ = (head_ + 1) & (slots_.size() - 1);
    --count_;
    assert(invariants());
    return event;
  }

  // Takes out the first event that match accepts; the others keep their order.
  template <class Match>
  std::optional<E> TakeFirst(const Match& match) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (!match(*slots_[index(i)])) continue;
      std::optional<E> event = std::exchange(slots_[index(i)], std::nullopt);
      // The events behind it move up one slot.
      for (std::size_t j = i; j + 1 < count_; ++j)
        slots_[index(j)] = std::move(slots_[index(j + 1)]);
      slots_[index(count_ - 1)].reset();
      --count_;
      assert(invariants());
      return event;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kFirstSize = 64;

  [[nodiscard]] std::size_t index(std::size_t i) const { return (head_ + i) & (slots_.size() - 1); }

  void grow() {
    std::vector<std::optional<E>> bigger(slots_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[index(i)]);
    slots_ = std::move(bigger);
    head_ = 0;
  }

  // Checked where the queue changes, at its two ends, so that a check costs no walk of it.
  [[nodiscard]] bool invariants() const {
    if (count_ > slots_.size() || (slots_.size() & (slots_.size() - 1)) != 0) return false;
    if (count_ > 0 && (!slots_[head_] || !slots_[index(count_ - 1)])) return false;
    return count_ == slots_.size() || !slots_[index(count_)];
  }

  std::vector<std::optional<E>> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// A screen's events in the order the program handles them: those the program posted itself come
// before the terminal's events read ahead (a key a long task's TakeFirst read into the queue, a
// resize a signal brought), each kind in the order it came. A key handler's posted event (a popup
// to open) is then handled before the next key typed, in the state the handler meant for it.
template <class E>
class ScreenQueue {
 public:
  [[nodiscard]] bool Empty() const { return posted_.Empty() && terminal_.Empty(); }
  [[nodiscard]] std::size_t Size() const { return posted_.Size() + terminal_.Size(); }

  void Post(E event) { posted_.Push(std::move(event)); }
  void PutFromTerminal(E event) { terminal_.Push(std::move(event)); }

  std::optional<E> Pop() {
    if (!posted_.Empty()) return posted_.Pop();
    return terminal_.Pop();
  }

  // Takes out the first event, in the order Pop hands them out, that match accepts.
  template <class Match>
  std::optional<E> TakeFirst(const Match& match) {
    if (auto event = posted_.TakeFirst(match)) return event;
    return terminal_.TakeFirst(match);
  }

 private:
  EventQueue<E> posted_;
  EventQueue<E> terminal_;
};

}  // namespace tomekit::term
