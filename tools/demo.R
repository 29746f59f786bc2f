# A worked example: 100 people, 365 equally likely birthdays.  How likely is it
# that some day is shared by at least 3 of them, and what does a skewed
# birthday distribution change?
library(Tallyrank)
n <- 100; days <- 365
p_equal <- 1 - pmaxmultinom_bonetti(2, n, rep(1 / days, days))
cat(sprintf("P(some day has >= 3 of %d birthdays), equal days:   %.10f\n", n, p_equal))
# Births are not uniform: weight the days by a seasonal curve.
w <- 1 + 0.1 * cos(2 * pi * (1:days - 250) / days)
p_season <- 1 - pmaxmultinom_corrado(2, n, w / sum(w))
cat(sprintf("P(some day has >= 3 of %d birthdays), seasonal days: %.10f\n", n, p_season))
# The whole distribution of the busiest day for 12 rolls of a fair die.
d <- dmaxmultinom_corrado(0:12, 12, rep(1 / 6, 6))
print(data.frame(busiest_face_count = 0:12, probability = signif(d, 6)))
