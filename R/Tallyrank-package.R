#' @keywords internal
#' @useDynLib Tallyrank, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
