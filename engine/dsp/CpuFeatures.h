#pragma once

/** Whether the processor and the operating system support AVX (256-bit vectors without fused
    multiply-add). The engine's AVX paths give the same bits as its baseline SSE2 code; they are
    only faster, and only taken where this is true. */
inline bool processorHasAvx() noexcept
{
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init(); // also checks that the operating system saves the wide registers
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}

/** Whether the processor and the operating system support AVX-512 Foundation. */
inline bool processorHasAvx512() noexcept
{
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f");
#else
    return false;
#endif
}

/** The vector paths the engine has: the baseline x86-64 SSE2, AVX and AVX-512, each taken only
    where the processor has it. */
enum class VectorWidth
{
    baseline,
    avx,
    avx512
};

inline VectorWidth widestVectors() noexcept
{
    return processorHasAvx512() ? VectorWidth::avx512 : processorHasAvx() ? VectorWidth::avx : VectorWidth::baseline;
}
