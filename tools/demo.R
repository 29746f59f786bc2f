# A worked example: 100 people, 365 equally likely birthdays.  How likely is it
# that some day is shared by at least 3 of them, how large must a group be
# for that to be an even chance, and what does a skewed birthday distribution
# change?  Then an exact test of a die's fairness.
library(Tallyrank)
n <- 100; days <- 365
p_equal <- pmaxmultinom(2, n, rep(1 / days, days), lower.tail = FALSE)
cat(sprintf("P(some day has >= 3 of %d birthdays), equal days:   %.10f\n", n, p_equal))
# Births are not uniform: weight the days by a seasonal curve.
w <- 1 + 0.1 * cos(2 * pi * (1:days - 250) / days)
p_season <- pmaxmultinom(2, n, w, lower.tail = FALSE)
cat(sprintf("P(some day has >= 3 of %d birthdays), seasonal days: %.10f\n", n, p_season))
cat("Smallest groups with P(some day has >= 3) >= 0.5, 0.9:",
    size_for(c(0.5, 0.9), k = 3, prob = rep(1 / days, days)), "\n")
# The whole distribution of the busiest face for 12 rolls of a fair die.
d <- dmaxmultinom(0:12, 12, rep(1 / 6, 6))
print(data.frame(busiest_face_count = 0:12, probability = signif(d, 6)))
# 600 rolls with one face seen 125 times: exact p-value of the largest count.
print(multinom.test(c(125, 95, 100, 95, 90, 95)))
cat('More: vignette("tallyrank", package = "Tallyrank")\n')
