module teralune.invalid/teralune

go 1.19
