// SPDX-License-Identifier: MIT
// What the compiler and the library expect of a C runtime in the
// WebAssembly module: the memory functions and an allocator for the host's
// buffers and the bulk interface's working memory.
//
// The allocator keeps the heap as a row of blocks, each after a 16-byte
// header: a request takes the lowest free block that fits, else grows the
// heap's top; a freed block merges with free neighbours, and the top comes
// down to the last block in use.  Between calls only what the host keeps
// (palettes) is in use, so the module's memory stays at what those take
// plus the largest one call needed, however many calls there are.

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" unsigned char __heap_base;

namespace {

constexpr std::size_t kPage = 65536;
constexpr std::size_t kAlign = 16;

struct Header {
    std::size_t size;   // bytes of the block, header included
    std::size_t below;  // bytes of the block below, 0 for the lowest
    std::size_t used;
    std::size_t unused;
};
static_assert(sizeof(Header) == kAlign, "blocks stay aligned");

std::uintptr_t top = 0;   // the end of the highest block; 0 until the first allocation
std::uintptr_t last = 0;  // the highest block, always in use; 0 for none

Header* at(std::uintptr_t address) { return reinterpret_cast<Header*>(address); }

std::uintptr_t heapStart() {
    return (reinterpret_cast<std::uintptr_t>(&__heap_base) + kAlign - 1) & ~(kAlign - 1);
}

// Makes the memory reach `end`; false when it cannot grow that far.
bool reach(std::uintptr_t end) {
    const std::size_t have = __builtin_wasm_memory_size(0) * kPage;
    if (end <= have) return true;
    const std::size_t pages = (end - have + kPage - 1) / kPage;
    return __builtin_wasm_memory_grow(0, pages) != static_cast<std::size_t>(-1);
}

// Takes a free block (never the highest) for `size` bytes, leaving the rest
// free where it can hold a block.
void* take(std::uintptr_t address, std::size_t size) {
    Header* h = at(address);
    if (h->size - size >= 2 * kAlign) {
        Header* rest = at(address + size);
        *rest = {h->size - size, size, 0, 0};
        at(address + h->size)->below = rest->size;
        h->size = size;
    }
    h->used = 1;
    return h + 1;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    if (top == 0) top = heapStart();
    // Past the 32-bit address space: no memory to be had.
    if (size > SIZE_MAX - 2 * kAlign) return nullptr;
    const std::size_t need =
        kAlign + (size == 0 ? kAlign : (size + kAlign - 1) & ~(kAlign - 1));
    for (std::uintptr_t a = heapStart(); a < top; a += at(a)->size)
        if (!at(a)->used && at(a)->size >= need) return take(a, need);
    const std::uintptr_t start = top;
    if (need > UINTPTR_MAX - start || !reach(start + need)) return nullptr;
    *at(start) = {need, last == 0 ? 0 : start - last, 1, 0};
    top = start + need;
    last = start;
    return at(start) + 1;
}

void free(void* p) {
    if (p == nullptr) return;
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p) - kAlign;
    at(a)->used = 0;
    const std::uintptr_t above = a + at(a)->size;
    if (above < top && !at(above)->used) at(a)->size += at(above)->size;
    if (at(a)->below != 0 && !at(a - at(a)->below)->used) {
        const std::size_t size = at(a)->size;
        a -= at(a)->below;
        at(a)->size += size;
    }
    if (a + at(a)->size == top) {
        top = a;
        last = at(a)->below == 0 ? 0 : a - at(a)->below;
    } else {
        at(a + at(a)->size)->below = at(a)->size;
    }
}

void* calloc(std::size_t n, std::size_t size) {
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
    void* p = malloc(n * size);
    if (p != nullptr) __builtin_memset(p, 0, n * size);
    return p;
}

// The memory functions, as WebAssembly's bulk memory instructions (built
// with -mbulk-memory, these builtins are instructions, never calls).
void* memcpy(void* dest, const void* src, std::size_t n) {
    __builtin_memcpy(dest, src, n);
    return dest;
}

void* memmove(void* dest, const void* src, std::size_t n) {
    __builtin_memmove(dest, src, n);
    return dest;
}

void* memset(void* dest, int c, std::size_t n) {
    __builtin_memset(dest, c, n);
    return dest;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

}  // extern "C"

// Only the nothrow forms: the module is built without exceptions.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return malloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return malloc(size);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
