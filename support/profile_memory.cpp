// The profile's memory: the blocks its lines and texts are carved from.
#include "support/profile_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace profile_store {

namespace {

// Blocks stay below 64 KiB, which the C library serves from its heap and takes back there: a
// closed profile's memory serves the next allocations instead of going back to the system,
// where returning it and faulting it in again cost more than the whole save.
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kLargestBlock = 64 * 1024 - 64;

// From the newest of the blocks, or a new one; NULL when memory is short.
void* allocate(PROFILE_BLOCK*& blocks, std::size_t bytes, std::size_t alignment) {
  PROFILE_BLOCK* block = blocks;
  if (block != nullptr) {
    const std::size_t start = (block->used + alignment - 1) / alignment * alignment;
    if (start <= block->size && bytes <= block->size - start) {
      block->used = start + bytes;
      return reinterpret_cast<char*>(block + 1) + start;
    }
  }
  const std::size_t size =
      std::max(bytes, block == nullptr ? kFirstBlock : std::min(2 * block->size, kLargestBlock));
  auto* fresh = static_cast<PROFILE_BLOCK*>(std::malloc(sizeof(PROFILE_BLOCK) + size));
  if (fresh == nullptr) return nullptr;
  *fresh = PROFILE_BLOCK{block, size, bytes};
  blocks = fresh;
  return fresh + 1;
}

}  // namespace

void free_blocks(PROFILE_BLOCK*& blocks) {
  while (blocks != nullptr) {
    PROFILE_BLOCK* older = blocks->older;
    std::free(blocks);
    blocks = older;
  }
}

// A zero-filled line; NULL when memory is short.
PROFILE_LINE* new_line(PROFILE* p) {
  void* memory = allocate(p->line_blocks, sizeof(PROFILE_LINE), alignof(PROFILE_LINE));
  return memory == nullptr ? nullptr : new (memory) PROFILE_LINE{};
}

// Room for a text of `length` characters and its NUL; NULL when memory is short.
char* new_text(PROFILE* p, std::size_t length) {
  return static_cast<char*>(allocate(p->text_blocks, length + 1, 1));
}

char* copy_text(PROFILE* p, std::string_view text) {
  char* copy = new_text(p, text.size());
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace profile_store
