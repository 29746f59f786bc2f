library(testthat)
library(Tallyrank)

test_check("Tallyrank")
