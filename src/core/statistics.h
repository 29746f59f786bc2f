// What a query names: the statistic, the sampling model, the method family,
// and the distribution (statistic, model, parameters, trials) that the
// catalogue (catalogue.h) answers for.  Kept apart from the catalogue so
// that code which only names a distribution does not compile its algorithms.
#ifndef TALLYRANK_CORE_STATISTICS_H
#define TALLYRANK_CORE_STATISTICS_H

#include <vector>

namespace tallyrank {

// order: the J-th largest count; occupancy: the number of cells holding at
// least J trials.
enum class Statistic { largest = 0, smallest = 1, range = 2, top_sum = 3, order = 4, occupancy = 5 };
enum class ModelKind { multinomial = 0, hypergeometric = 1, dirichlet_multinomial = 2 };
// corrado: sequential conditioning for any cells (the sweep, or doubling over
// many equal cells, whichever costs less); bonetti: the equal-cell
// recursions for the tail they compute directly, the sweep for the rest.
enum class Method { corrado = 0, bonetti = 1 };

// A distribution: the statistic of the counts of `n` trials (balls drawn)
// under a model with parameters `params`: the cell probabilities (summing to
// 1) of the multinomial, the balls of each colour of the urn, or the
// concentration parameters of the Dirichlet-multinomial.  `J` is the number
// of largest counts summed by top_sum, the rank j of the order statistic
// (1 the largest, m the smallest), or the count t that a cell must reach to
// count for occupancy.
struct Distribution {
  Statistic statistic = Statistic::largest;
  ModelKind model = ModelKind::multinomial;
  int n = 0;
  std::vector<double> params;
  int J = 1;
  int cells() const { return static_cast<int>(params.size()); }
};

}  // namespace tallyrank

#endif
