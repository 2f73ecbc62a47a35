// The residual operators are built in this folder.
namespace vorel::residual {}
