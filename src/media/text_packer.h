#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "media/text.h"

namespace tomekit::media {

// Makes texts whose bytes sit side by side in shared chunks of 2 MiB instead of a heap block
// each: one mapping for thousands of texts, no per-block header or rounding. A chunk counts the
// texts in it and is unmapped when the last of them (and the packer) is gone, on whatever thread
// that happens. Meant for many texts made at once and dropped together, such as the books of a
// file: one text kept long after the others keeps its whole chunk. Short texts stay inline and
// long ones get a block of their own, as any Text does.
//
// A packer is used by one thread at a time; the texts it makes are ordinary texts.
class TextPacker {
 public:
  static constexpr std::size_t kChunkSize = std::size_t{2} << 20;
  // Longer texts get a block of their own, so that a chunk's unused tail stays small.
  static constexpr std::size_t kMaxPacked = std::size_t{16} << 10;

  // Told of each chunk's text area, in two parts (its first kFirstPart bytes and the rest), as the
  // chunk is mapped, and again, part by part in the same order, just before the packer first
  // writes into each: until then the packer leaves those bytes alone, so that they can be faulted
  // in meanwhile. Two parts, so that even the first chunk's second part can be ready by the time
  // the packer gets to it. Every chunk stays mapped at least as long as the packer.
  static constexpr std::size_t kFirstPart = std::size_t{768} << 10;
  struct Hooks {
    std::function<void(char* bytes, std::size_t size)> mapped;
    std::function<void()> filling;
  };
  // ahead: how many chunks to keep mapped beyond the one being filled.
  explicit TextPacker(std::size_t ahead = 0, Hooks hooks = {});
  TextPacker(const TextPacker&) = delete;
  TextPacker& operator=(const TextPacker&) = delete;
  ~TextPacker();

  [[nodiscard]] Text Make(std::string_view s) {
    Text t;
    Set(t, s);
    return t;
  }
  // Chunks mapped and held so far.
  [[nodiscard]] std::size_t Chunks() const noexcept { return chunks_.size(); }
  // Lets go of every chunk held, as the destructor does: each then goes with the last of its
  // texts, and the next text packed starts a fresh chunk. For a packer that makes texts for a
  // long time, most of them dropped soon after.
  void StartOver() noexcept;

  // t = Make(s), written in place: a text handed back by value would go through memory.
  void Set(Text& t, std::string_view s) {
    if (s.size() > kMaxPacked) {
      t = s;
      return;
    }
    if (t.IsOutOfLine()) t = Text();
    if (s.size() <= Text::kInlineCapacity) {
      t.SetInline(s);
    } else {
      PackInto(t, s);
    }
  }

 private:
  // Packs s into t, which owns nothing.
  void PackInto(Text& t, std::string_view s);
  void GiveBackCredit() noexcept;
  void NextChunk();

  std::size_t ahead_;
  Hooks hooks_;
  std::vector<char*> chunks_;  // every chunk mapped, each holding one reference of the packer's
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // References the packer holds on the chunk being filled, handed out one per text without a
  // write to the shared count; those left over are given back when it moves on.
  static constexpr std::uint64_t kCredit = std::uint64_t{1} << 32;
  std::uint64_t handedOut_ = 0;
  std::size_t current_ = kNone;  // index of the chunk being filled
  // Bytes of it in use, its header included; full when none. The second part has been begun
  // (and filling() told) once they pass kFirstPart.
  std::size_t used_ = kChunkSize;
};

}  // namespace tomekit::media
