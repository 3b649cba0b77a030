#include "media/image/ops/resample_rows.h"

#include <cstring>
#include <immintrin.h>

#include "media/image/ops/cpu_features.h"

int LPackedKindBytes(LPackedKind kind)
{
	switch (kind)
	{
	case kPacked32: return 4;
	case kPacked24: return 3;
	default: return 2;
	}
}

void LBuildRowPlan(std::vector<LResampleStep> steps, int srcCount, LRowPlan& plan)
{
	const int count = static_cast<int>(steps.size());
	plan.steps = std::move(steps);
	plan.srcCount = srcCount;
	plan.dstCount = count;
	plan.index.resize(count);
	plan.weight.resize(count);
	plan.lanes.resize(static_cast<size_t>(count) * 8);
	plan.fixups.clear();
	const int last = srcCount - 1;
	for (int k = 0; k < count; k++)
	{
		const LResampleStep& st = plan.steps[k];
		int32_t index = st.index;
		int w = 0;
		switch (st.mode)
		{
		case kResampleCopy:
			w = 0;
			break;
		case kResampleLerp:
			w = st.weight;
			break;
		case kResampleAverage:
			w = 128; // (128 a + 128 b) >> 8 is the exact floor average
			break;
		default:
			w = 0;
			plan.fixups.push_back(k);
			break;
		}
		if (last >= 1 && index >= last)
		{
			// A copy of the last sample: read it as the right neighbour.
			index = last - 1;
			w = 256;
		}
		plan.index[k] = index;
		plan.weight[k] = static_cast<uint16_t>(w);
		for (int c = 0; c < 4; c++)
		{
			plan.lanes[static_cast<size_t>(k) * 8 + c] = static_cast<uint16_t>(256 - w);
			plan.lanes[static_cast<size_t>(k) * 8 + 4 + c] = static_cast<uint16_t>(w);
		}
	}
}

namespace {

template <uint16_t (*Lerp)(uint16_t, uint16_t, int)>
void Resample16(uint8_t* dst, const uint8_t* src, const LRowPlan& plan)
{
	const uint16_t* s = reinterpret_cast<const uint16_t*>(src);
	uint16_t* d = reinterpret_cast<uint16_t*>(dst);
	for (int k = 0; k < plan.dstCount; k++)
	{
		const LResampleStep& st = plan.steps[k];
		d[k] = st.mode == kResampleCopy ? s[st.index] : Lerp(s[st.index], s[st.index + 1], st.weight);
	}
}

template <int N>
void ResampleBytes(uint8_t* dst, const uint8_t* src, const LRowPlan& plan)
{
	const int32_t* index = plan.index.data();
	const uint16_t* weight = plan.weight.data();
	for (int k = 0; k < plan.dstCount; k++)
	{
		const uint8_t* a = src + static_cast<int64_t>(index[k]) * N;
		const int w = weight[k];
		for (int c = 0; c < N; c++)
			dst[k * N + c] = static_cast<uint8_t>(((256 - w) * a[c] + w * a[N + c]) >> 8);
	}
}

} // namespace

void LResampleRowPacked_C(LPackedKind kind, uint8_t* dst, const uint8_t* src, const LRowPlan& plan)
{
	if (plan.srcCount < 2)
	{
		// A single source sample: every position copies it.
		const int n = LPackedKindBytes(kind);
		for (int k = 0; k < plan.dstCount; k++)
			memcpy(dst + k * n, src, n);
		return;
	}
	switch (kind)
	{
	case kPacked32: ResampleBytes<4>(dst, src, plan); break;
	case kPacked24: ResampleBytes<3>(dst, src, plan); break;
	case kPackedRGB565: Resample16<LLerpRGB565>(dst, src, plan); break;
	case kPackedARGB1555: Resample16<LLerpARGB1555>(dst, src, plan); break;
	case kPackedRGB555: Resample16<LLerpRGB555>(dst, src, plan); break;
	}
}

__attribute__((target("sse2")))
void LResampleRow32_SSE2(uint8_t* dst, const uint8_t* src, const LRowPlan& plan)
{
	if (plan.srcCount < 2)
	{
		LResampleRowPacked_C(kPacked32, dst, src, plan);
		return;
	}
	const int32_t* index = plan.index.data();
	const uint16_t* lanes = plan.lanes.data();
	const __m128i zero = _mm_setzero_si128();
	int k = 0;
	for (; k + 2 <= plan.dstCount; k += 2)
	{
		const __m128i v0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<int64_t>(index[k]) * 4));
		const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<int64_t>(index[k + 1]) * 4));
		const __m128i ab = _mm_unpacklo_epi32(v0, v1); // a0 a1 b0 b1
		const __m128i a = _mm_unpacklo_epi8(ab, zero);
		const __m128i b = _mm_unpackhi_epi8(ab, zero);
		const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + static_cast<size_t>(k) * 8));
		const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + static_cast<size_t>(k) * 8 + 8));
		const __m128i wa = _mm_unpacklo_epi64(l0, l1);
		const __m128i wb = _mm_unpackhi_epi64(l0, l1);
		__m128i r = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
		r = _mm_srli_epi16(r, 8);
		_mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<int64_t>(k) * 4), _mm_packus_epi16(r, r));
	}
	for (; k < plan.dstCount; k++)
	{
		const uint8_t* a = src + static_cast<int64_t>(index[k]) * 4;
		const int w = plan.weight[k];
		for (int c = 0; c < 4; c++)
			dst[k * 4 + c] = static_cast<uint8_t>(((256 - w) * a[c] + w * a[4 + c]) >> 8);
	}
}

void LResampleRowPacked(LPackedKind kind, uint8_t* dst, const uint8_t* src, const LRowPlan& plan)
{
	if (kind == kPacked32 && LGetSimdLevel() >= kSimdSSE2)
		LResampleRow32_SSE2(dst, src, plan);
	else
		LResampleRowPacked_C(kind, dst, src, plan);
}

void LResampleRowPlane_C(uint8_t* dst, const uint8_t* src, const LRowPlan& plan)
{
	LApplyPlaneSteps_C(dst, src, plan.steps.data(), plan.dstCount);
}

void LResampleRowPlane(uint8_t* dst, const uint8_t* src, const LRowPlan& plan)
{
	if (plan.srcCount < 2)
	{
		LResampleRowPlane_C(dst, src, plan);
		return;
	}
	// Uniform form: every position is ((256 - w) a + w b) >> 8, then the few
	// quarter points take their own rule.
	const int32_t* index = plan.index.data();
	const uint16_t* weight = plan.weight.data();
	for (int k = 0; k < plan.dstCount; k++)
	{
		const uint8_t* a = src + index[k];
		const int w = weight[k];
		dst[k] = static_cast<uint8_t>(((256 - w) * a[0] + w * a[1]) >> 8);
	}
	for (int32_t k : plan.fixups)
		LApplyPlaneSteps_C(dst + k, src, &plan.steps[k], 1);
}

void LBlendRows8_C(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes)
{
	const int wa = 256 - w;
	for (int64_t i = 0; i < bytes; i++)
		dst[i] = static_cast<uint8_t>((wa * a[i] + w * b[i]) >> 8);
}

__attribute__((target("sse2")))
void LBlendRows8_SSE2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w));
	const __m128i wb = _mm_set1_epi16(static_cast<short>(w));
	int64_t i = 0;
	for (; i + 16 <= bytes; i += 16)
	{
		const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
		const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
		__m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa), _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
		__m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa), _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
		lo = _mm_srli_epi16(lo, 8);
		hi = _mm_srli_epi16(hi, 8);
		_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
	}
	LBlendRows8_C(dst + i, a + i, b + i, w, bytes - i);
}

__attribute__((target("avx2")))
void LBlendRows8_AVX2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes)
{
	const __m256i zero = _mm256_setzero_si256();
	const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - w));
	const __m256i wb = _mm256_set1_epi16(static_cast<short>(w));
	int64_t i = 0;
	for (; i + 32 <= bytes; i += 32)
	{
		const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
		const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
		// unpack works within 128-bit lanes; pack undoes it in the same lanes.
		__m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), wa), _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, zero), wb));
		__m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), wa), _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, zero), wb));
		lo = _mm256_srli_epi16(lo, 8);
		hi = _mm256_srli_epi16(hi, 8);
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
	}
	LBlendRows8_SSE2(dst + i, a + i, b + i, w, bytes - i);
}

void LBlendRows8(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes)
{
	const LSimdLevel level = LGetSimdLevel();
	if (level >= kSimdAVX2)
		LBlendRows8_AVX2(dst, a, b, w, bytes);
	else if (level >= kSimdSSE2)
		LBlendRows8_SSE2(dst, a, b, w, bytes);
	else
		LBlendRows8_C(dst, a, b, w, bytes);
}

namespace {

template <uint16_t (*Lerp)(uint16_t, uint16_t, int)>
void Blend16(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int pixels)
{
	uint16_t* d = reinterpret_cast<uint16_t*>(dst);
	const uint16_t* pa = reinterpret_cast<const uint16_t*>(a);
	const uint16_t* pb = reinterpret_cast<const uint16_t*>(b);
	for (int i = 0; i < pixels; i++)
		d[i] = Lerp(pa[i], pb[i], w);
}

} // namespace

void LBlendRowsPacked(LPackedKind kind, uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int pixels)
{
	switch (kind)
	{
	case kPacked32: LBlendRows8(dst, a, b, w, static_cast<int64_t>(pixels) * 4); break;
	case kPacked24: LBlendRows8(dst, a, b, w, static_cast<int64_t>(pixels) * 3); break;
	case kPackedRGB565: Blend16<LLerpRGB565>(dst, a, b, w, pixels); break;
	case kPackedARGB1555: Blend16<LLerpARGB1555>(dst, a, b, w, pixels); break;
	case kPackedRGB555: Blend16<LLerpRGB555>(dst, a, b, w, pixels); break;
	}
}
