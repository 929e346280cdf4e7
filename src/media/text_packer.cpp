/*
 * Packs texts into mmapped chunks, each kept alive by a reference count at its front. PackInto
 * copies a text to used_ and has NextChunk move on when the room left is too small. On the chunk
 * being filled the packer holds kCredit references taken in advance; every text packed takes over
 * one of them, and GiveBackCredit returns the rest.
 */
#include "media/text_packer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <new>

namespace tomekit::media {
namespace {

// The front of every chunk: how many texts (and packers) still use it.
struct ChunkHeader {
  std::atomic<std::uint64_t> refs;
};
constexpr std::size_t kHeaderSize = 16;
static_assert(sizeof(ChunkHeader) <= kHeaderSize);
static_assert(TextPacker::kChunkSize < (std::size_t{1} << 24), "offsets are held in 24 bits");

ChunkHeader* Header(char* base) noexcept {
  return std::launder(reinterpret_cast<ChunkHeader*>(base));
}

}  // namespace

void Text::ReleaseChunk(char* base) noexcept {
  // Acquire-release ordering makes the other threads' use of the chunk happen before the last
  // holder unmaps it.
  if (Header(base)->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Header(base)->~ChunkHeader();
    ::munmap(base, TextPacker::kChunkSize);
  }
}

TextPacker::TextPacker(std::size_t ahead, Hooks hooks) : ahead_(ahead), hooks_(std::move(hooks)) {}

TextPacker::~TextPacker() {
  StartOver();
}

void TextPacker::StartOver() noexcept {
  // The credit goes back first, while the packer's own reference still keeps the chunk mapped.
  if (current_ != kNone) GiveBackCredit();
  for (char* chunk : chunks_) Text::ReleaseChunk(chunk);
  chunks_.clear();
  current_ = kNone;
  handedOut_ = 0;
  used_ = kChunkSize;
}

void TextPacker::GiveBackCredit() noexcept {
  // After three texts this returns kCredit - 3, leaving three references for them beside the
  // packer's own, so the count cannot reach zero here.
  Header(chunks_[current_])->refs.fetch_sub(kCredit - handedOut_, std::memory_order_relaxed);
}

void TextPacker::NextChunk() {
  const std::size_t next = current_ == kNone ? 0 : current_ + 1;
  // Mapped before the packer moves on, so that a failure leaves it as it was.
  while (chunks_.size() < next + 1 + ahead_) {
    // Room is made before mapping, so that push_back cannot throw and leak the new chunk.
    chunks_.reserve(chunks_.size() + 1);
    void* p =
        ::mmap(nullptr, kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    char* const base = static_cast<char*>(p);
    new (base) ChunkHeader{1};  // the packer's own reference
    chunks_.push_back(base);
    if (hooks_.mapped) {
      hooks_.mapped(base + kHeaderSize, kFirstPart - kHeaderSize);
      hooks_.mapped(base + kFirstPart, kChunkSize - kFirstPart);
    }
  }
  if (hooks_.filling) {
    if (used_ <= kFirstPart) hooks_.filling();  // the part skipped keeps the parts in step
    hooks_.filling();
  }
  if (current_ != kNone) GiveBackCredit();
  current_ = next;
  used_ = kHeaderSize;
  Header(chunks_[current_])->refs.fetch_add(kCredit, std::memory_order_relaxed);
  handedOut_ = 0;
}

void TextPacker::PackInto(Text& t, std::string_view s) {
  if (kChunkSize - used_ < s.size()) NextChunk();
  // Runs before the copy, as this text may straddle the boundary.
  if (used_ <= kFirstPart && used_ + s.size() > kFirstPart && hooks_.filling) hooks_.filling();
  char* const chunk = chunks_[current_];
  char* const p = chunk + used_;
  std::memcpy(p, s.data(), s.size());
  ++handedOut_;
  const auto offset = static_cast<std::uint32_t>(used_);
  used_ += s.size();
  t.SetPacked(p, static_cast<std::uint32_t>(s.size()), offset);
}

}  // namespace tomekit::media
