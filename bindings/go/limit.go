package teralune

import (
	"encoding/json"
	"fmt"
)

// Limit is a cgroup limit: Unlimited where none is set (the document's
// "max"), else Value.
type Limit[T uint64 | float64] struct {
	Unlimited bool
	Value     T
}

func (l *Limit[T]) UnmarshalJSON(data []byte) error {
	if string(data) == `"max"` {
		*l = Limit[T]{Unlimited: true}
		return nil
	}
	var v T
	if err := json.Unmarshal(data, &v); err != nil {
		return fmt.Errorf("a limit is a number or \"max\": %w", err)
	}
	*l = Limit[T]{Value: v}
	return nil
}

func (l Limit[T]) MarshalJSON() ([]byte, error) {
	if l.Unlimited {
		return []byte(`"max"`), nil
	}
	return json.Marshal(l.Value)
}
