#include "media/encode/avi_writer_rate.h"

#include <climits>
#include <cmath>

#include "core/base/rational.h"

namespace {

bool Reduce(int* outNum, int* outDen, int64_t num, int64_t den, int64_t max)
{
	LRational r;
	const bool exact = LRationalReduceTo(&r, num, den, max);
	*outNum = r.numerator;
	*outDen = r.denominator;
	return exact;
}

} // namespace

LAVIRational LAVIRationalFromDouble(double value, int max)
{
	LAVIRational r = {0, 0};
	if (std::isnan(value))
		return r;
	if (std::fabs(value) > double(INT_MAX) + 3.0)
		return {value < 0 ? -1 : 1, 0};
	int exponent = 0;
	std::frexp(value, &exponent);
	exponent = exponent - 1 > 0 ? exponent - 1 : 0;
	int64_t den = int64_t(1) << (61 - exponent);
	Reduce(&r.num, &r.den, int64_t(std::floor(value * double(den) + 0.5)), den, max);
	if ((!r.num || !r.den) && value != 0.0 && max > 0 && max < INT_MAX)
		Reduce(&r.num, &r.den, int64_t(std::floor(value * double(den) + 0.5)), den, INT_MAX);
	return r;
}

int64_t LAVIRescaleNearest(int64_t value, LAVIRational from, LAVIRational to)
{
	__int128 num = __int128(value) * from.num * to.den;
	__int128 den = __int128(from.den) * to.num;
	if (den == 0)
		return INT64_MIN;
	if (den < 0) {
		den = -den;
		num = -num;
	}
	__int128 q = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
	if (q > INT64_MAX || q < INT64_MIN)
		return INT64_MIN;
	return int64_t(q);
}
