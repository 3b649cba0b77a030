#include "media/encode/avi_writer_rate.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace {

bool Reduce(int* outNum, int* outDen, int64_t num, int64_t den, int64_t max)
{
	bool negative = (num < 0) != (den < 0);
	int64_t gcd = std::gcd(std::llabs(num), std::llabs(den));
	if (gcd) {
		num = std::llabs(num) / gcd;
		den = std::llabs(den) / gcd;
	}
	int64_t a1n = 1, a1d = 0, a0n = 0, a0d = 1;
	if (num <= max && den <= max) {
		a1n = num;
		a1d = den;
		den = 0;
	}
	while (den) {
		uint64_t x = uint64_t(num / den);
		int64_t nextDen = num - den * int64_t(x);
		int64_t a2n = int64_t(x) * a1n + a0n;
		int64_t a2d = int64_t(x) * a1d + a0d;
		if (a2n > max || a2d > max) {
			if (a1n)
				x = uint64_t((max - a0n) / a1n);
			if (a1d) {
				uint64_t y = uint64_t((max - a0d) / a1d);
				if (y < x)
					x = y;
			}
			if (den * (2 * int64_t(x) * a1d + a0d) > num * a1d) {
				int64_t n = int64_t(x) * a1n + a0n;
				int64_t d = int64_t(x) * a1d + a0d;
				a1n = n;
				a1d = d;
			}
			break;
		}
		a0n = a1n;
		a0d = a1d;
		a1n = a2n;
		a1d = a2d;
		num = den;
		den = nextDen;
	}
	*outNum = int(negative ? -a1n : a1n);
	*outDen = int(a1d);
	return den == 0;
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
