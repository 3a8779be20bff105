/*
 * Scalar kernels of a two-pass area average. The horizontal pass turns one source row into four
 * weighted sums per destination column, in 32-bit or 64-bit lanes; the vertical pass weights
 * several such rows, divides by the job's total and packs each column into one 32-bit pixel.
 * Nothing is divided before the vertical pass, so rounding happens once. Weights and divider come
 * from the plan, which must be made first.
 */
#include "platform/graphics/HalftoneInternal.h"

#include "platform/pixels/RowReader.h"

namespace gfx::halftone {

namespace {

template <typename H>
void ReduceScalar(const Job& job, const u8* px, int bpp, int c0, int c1, H* out)
{
    const Axis& x = job.x;
    for (int c = c0; c < c1; ++c) {
        const u8* p = px + std::size_t(bpp) * std::size_t(x.start[std::size_t(c)] - x.srcLo);
        const u32* w = &x.weight[std::size_t(c) * std::size_t(x.taps)];
        H b = 0, g = 0, r = 0, a = 0;
        // Weights beyond a column's real taps are zero and come last, so the first zero ends the
        // sum and no pixel outside the column's span is read.
        for (int t = 0; t < x.taps && w[t]; ++t, p += bpp) {
            const H wt = H(w[t]);
            b += wt * p[0];
            g += wt * p[1];
            r += wt * p[2];
            if (bpp == 4)
                a += wt * p[3];
        }
        H* o = out + 4 * std::size_t(c);
        o[0] = b;
        o[1] = g;
        o[2] = r;
        o[3] = a;
    }
}

template <typename H>
void ReduceRowScalar(const Job& job, Scratch& sc, int sy, H* out)
{
    const u8* px = SourcePixels(job, sc, sy);
    ReduceScalar<H>(job, px, job.inPlaceBpp ? job.inPlaceBpp : 4, 0, job.x.count, out);
}

template <typename Acc>
void VerticalScalar(const Job& job, const Acc* const* rows, int r, u32 alphaOr, u32* out)
{
    const int n = job.y.taps;
    const u32* w = &job.y.weight[std::size_t(r) * std::size_t(n)];
    for (int c = 0; c < job.x.count; ++c) {
        u32 px = 0;
        for (int l = 0; l < 4; ++l) {
            Acc sum = 0;
            for (int t = 0; t < n && w[t]; ++t)
                sum += Acc(w[t]) * rows[t][4 * std::size_t(c) + std::size_t(l)];
            px |= DivideScalar(sum, job.div) << (8 * l);
        }
        out[c] = px | alphaOr;
    }
}

} // namespace

// Both paths return a pointer to source column srcLo, which is why the reducers subtract srcLo
// from x.start. A converted row lives in sc.converted and lasts only until the next conversion
// there.
const u8* SourcePixels(const Job& job, Scratch& sc, int sy)
{
    const Bitmap& src = *job.src;
    if (job.inPlaceBpp)
        return src.Row(sy) + std::size_t(job.inPlaceBpp) * std::size_t(job.x.srcLo);
    ReadRowBgra(src, sy, job.x.srcLo, job.x.srcHi, sc.converted.data());
    return reinterpret_cast<const u8*>(sc.converted.data());
}

void ReduceColumns(const Job& job, const u8* px, int bpp, int c0, int c1, u32* out)
{
    ReduceScalar<u32>(job, px, bpp, c0, c1, out);
}

void ReduceRow(const Job& job, Scratch& sc, int sy, u32* out) { ReduceRowScalar(job, sc, sy, out); }
void ReduceRow(const Job& job, Scratch& sc, int sy, u64* out) { ReduceRowScalar(job, sc, sy, out); }

void VerticalPass(const Job& job, const u32* const* rows, int r, u32 alphaOr, u32* out)
{
    VerticalScalar(job, rows, r, alphaOr, out);
}

void VerticalPass(const Job& job, const u64* const* rows, int r, u32 alphaOr, u32* out)
{
    VerticalScalar(job, rows, r, alphaOr, out);
}

} // namespace gfx::halftone
