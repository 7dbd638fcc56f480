// The README's first example: memory and the processor load.
package main

import (
	"context"
	"fmt"
	"log"
	"time"

	"teralune.invalid/teralune"
)

func main() {
	memory, err := teralune.Memory()
	if err != nil {
		log.Fatal(err)
	}
	if memory.TotalMB != nil && memory.AvailableMB != nil {
		fmt.Println(*memory.TotalMB, "MiB in all,", *memory.AvailableMB, "MiB available")
	}
	ctx, cancel := context.WithTimeout(context.Background(), time.Second)
	defer cancel()
	cpu, err := teralune.CPU(ctx) // samples the load for 200 ms
	if err != nil {
		log.Fatal(err)
	}
	if cpu.UsagePercent != nil {
		fmt.Printf("%.1f%% busy\n", *cpu.UsagePercent)
	}
}
