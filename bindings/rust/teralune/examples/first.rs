fn main() -> Result<(), teralune::Error> {
    let memory = teralune::memory()?;
    if let (Some(total), Some(available)) = (memory.total_mb, memory.available_mb) {
        println!("{} MiB in all, {} MiB available", total, available);
    }
    for interface in teralune::network()?.interfaces {
        let name = interface.name.as_deref().unwrap_or("?");
        println!("{} {}", name, if interface.is_up { "up" } else { "down" });
    }
    Ok(())
}
